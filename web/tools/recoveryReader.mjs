// The keeper's build step. The recovery reader is built first; its length and SHA-256 become the page's
// built-in descriptor (`__VELM_RECOVERY_READER__`), the page is written as "/recovery/index.html", and
// once "/release.json" is final its `recoveryReader` entry must name the same pair, else the build
// fails. The host reads that entry for its own two constants.
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { buildRecoveryReader, readerDescriptor } from '../recovery/build.mjs';

/** Whether `release.recoveryReader` and the file on disk are exactly the reader that was built. */
export async function checkKeptReader(dir, descriptor) {
  const release = JSON.parse(await readFile(join(dir, 'release.json'), 'utf8'));
  const entry = release.recoveryReader;
  const kept = readerDescriptor(await readFile(join(dir, 'recovery', 'index.html')));
  const same = (a) =>
    a !== null && typeof a === 'object' && Object.keys(a).length === 3 && a.path === descriptor.path && a.bytes === descriptor.bytes && a.sha256 === descriptor.sha256;
  if (!same(entry) || !same(kept)) throw new Error('recovery reader: release.json, the kept file and the built reader differ');
}

export function recoveryReaderPlugin() {
  let bytes = null;
  let descriptor = null;
  let outDir = 'dist';
  return {
    name: 'velm-recovery-reader',
    apply: 'build',
    async config() {
      bytes = await buildRecoveryReader();
      descriptor = readerDescriptor(bytes);
      return { define: { __VELM_RECOVERY_READER__: JSON.stringify(descriptor) } };
    },
    configResolved(config) {
      outDir = config.build.outDir.startsWith('/') ? config.build.outDir : join(config.root, config.build.outDir);
    },
    // Before the release step lists the build's files.
    writeBundle: {
      sequential: true,
      async handler() {
        await mkdir(join(outDir, 'recovery'), { recursive: true });
        await writeFile(join(outDir, 'recovery', 'index.html'), bytes);
      },
    },
    closeBundle: {
      sequential: true,
      async handler() {
        await checkKeptReader(outDir, descriptor);
      },
    },
  };
}
