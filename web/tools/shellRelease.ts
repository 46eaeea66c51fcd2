// The offline shell step of the release build: once every other file has its final name and bytes, the
// manifest of the build output is bundled into "/sw.js", and "/release.json" is written again so that it
// records that worker. Both files therefore come from the same manifest.
import { build, type Plugin } from 'vite';
import { stat, writeFile } from 'node:fs/promises';
import { isAbsolute, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { releaseManifest, writeReleaseFile } from './release.mjs';
import { MAX_SHELL_ASSET_BYTES, validateReleaseManifest, type ReleaseManifest } from '../src/shell/manifest';

const webRoot = fileURLToPath(new URL('..', import.meta.url));
const workerEntry = fileURLToPath(new URL('../src/shell/sw.ts', import.meta.url));

/** The worker's code with `manifest` as its embedded constant. */
export async function bundleShellWorker(manifest: ReleaseManifest): Promise<string> {
  const result = await build({
    configFile: false,
    root: webRoot,
    logLevel: 'silent',
    publicDir: false,
    define: { __VELM_RELEASE_MANIFEST__: JSON.stringify(manifest) },
    build: {
      write: false,
      emptyOutDir: false,
      copyPublicDir: false,
      minify: false,
      lib: { entry: workerEntry, formats: ['es'], fileName: () => 'sw.js' },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Array<{ output?: Array<{ type: string; code?: string }> }>;
  const chunks = outputs.flatMap((one) => one.output ?? []).filter((file) => file.type === 'chunk');
  if (chunks.length !== 1 || typeof chunks[0].code !== 'string') throw new Error('shell: the worker must bundle into one file');
  return chunks[0].code;
}

/**
 * Writes "/sw.js" and then "/release.json" for the files of `dir`. Refuses a release the worker would
 * never install: an invalid manifest or a listed file over the shell's size limit.
 */
export async function writeShellRelease(dir: string): Promise<{ manifest: ReleaseManifest; release: Record<string, unknown> }> {
  const manifest = validateReleaseManifest(await releaseManifest(dir));
  for (const asset of manifest.assets) {
    const { size } = await stat(join(dir, asset.path.slice(1)));
    if (size > MAX_SHELL_ASSET_BYTES) throw new Error(`shell: ${asset.path} has ${size} bytes, at most ${MAX_SHELL_ASSET_BYTES}`);
  }
  await writeFile(join(dir, 'sw.js'), await bundleShellWorker(manifest));
  const release = await writeReleaseFile(dir, manifest);
  return { manifest, release };
}

/** Runs after the release step has renamed files and written its first "/release.json". */
export function shellReleasePlugin(): Plugin {
  let outDir = 'dist';
  return {
    name: 'velm-shell-release',
    apply: 'build',
    configResolved(config) {
      outDir = isAbsolute(config.build.outDir) ? config.build.outDir : join(config.root, config.build.outDir);
    },
    writeBundle: {
      order: 'post',
      sequential: true,
      async handler() {
        await writeShellRelease(outDir);
      },
    },
  };
}
