// The release step of the front-end build: final names of the workers and the stylesheet, and "/release.json".
//
// Rolldown names chunks by its own content hash. The four workers and the stylesheet must instead carry
// the first 24 hex digits of the SHA-256 of their own bytes, so once the bundle is written they are
// renamed and every reference to their provisional names is rewritten. The release manifest is then
// computed from whatever the build produced: nothing here lists a file by hand.
import { createHash } from 'node:crypto';
import { readdir, readFile, rename, writeFile } from 'node:fs/promises';
import { extname, join, relative, sep } from 'node:path';
import { contentTypes } from './serve.mjs';

const sha256Hex = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** A path the offline shell may list: one file at the origin root with a release extension. */
export const shellPathPattern = /^\/[A-Za-z0-9_-]+\.(html|js|css|png|svg|webmanifest|txt|woff2)$/;
/** Files at the root that are never shell assets. */
const notShellAssets = new Set(['/sw.js']);
const MAX_SHELL_ASSETS = 64;

/** Every file under `dir`, as origin paths ("/a/b.js"), sorted by code unit. */
export async function listFiles(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries
    .filter((entry) => entry.isFile())
    .map((entry) => '/' + relative(dir, join(entry.parentPath, entry.name)).split(sep).join('/'))
    .sort(compareCodeUnits);
}

function compareCodeUnits(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function contentTypeOf(path) {
  return contentTypes[extname(path)] ?? 'application/octet-stream';
}

/**
 * Renames each provisional file name of `renames` (keys: file names at the root of `dir`, values:
 * functions from the file's SHA-256 hex to its final name), then rewrites every occurrence of the
 * provisional names in the text files of `dir`. A renamed file that refers to another one is not
 * supported: workers and the stylesheet refer to no renamed file.
 */
export async function renameByDigest(dir, renames) {
  const finalNames = new Map();
  for (const [provisional, finalName] of renames) {
    const bytes = await readFile(join(dir, provisional));
    finalNames.set(provisional, finalName(sha256Hex(bytes)));
  }
  if (finalNames.size === 0) return finalNames;
  const textFile = /\.(html|js|mjs|css|json|webmanifest)$/;
  for (const path of await listFiles(dir)) {
    if (!textFile.test(path)) continue;
    const file = join(dir, path.slice(1));
    const before = await readFile(file, 'utf8');
    let after = before;
    for (const [provisional, finalName] of finalNames) after = after.split(provisional).join(finalName);
    if (after !== before) {
      if ([...finalNames.keys()].some((name) => path === '/' + name)) {
        throw new Error(`release: ${path} refers to another renamed file`);
      }
      await writeFile(file, after);
    }
  }
  for (const [provisional, finalName] of finalNames) await rename(join(dir, provisional), join(dir, finalName));
  return finalNames;
}

/** The release manifest {version, id, assets} of the files in `dir`. The id is the SHA-256 of the assets' JSON. */
export async function releaseManifest(dir) {
  const assets = [];
  for (const path of await listFiles(dir)) {
    if (!shellPathPattern.test(path) || notShellAssets.has(path)) continue;
    assets.push({ path, sha256: sha256Hex(await readFile(join(dir, path.slice(1)))), type: contentTypeOf(path) });
  }
  if (assets.length > MAX_SHELL_ASSETS) throw new Error(`release: ${assets.length} shell assets, at most ${MAX_SHELL_ASSETS}`);
  return { version: 1, id: sha256Hex(JSON.stringify(assets)), assets };
}

/**
 * Writes "/release.json": the manifest, and, when the build holds them, the offline shell worker's
 * descriptor and the recovery reader's descriptor. Answers what it wrote.
 */
export async function writeReleaseFile(dir, manifest) {
  const release = { ...manifest };
  const files = new Set(await listFiles(dir));
  if (files.has('/sw.js')) {
    const bytes = await readFile(join(dir, 'sw.js'));
    release.worker = { path: '/sw.js', sha256: sha256Hex(bytes), type: 'text/javascript;charset=utf-8' };
  }
  if (files.has('/recovery/index.html')) {
    const bytes = await readFile(join(dir, 'recovery', 'index.html'));
    release.recoveryReader = { path: '/recovery/index.html', bytes: bytes.length, sha256: sha256Hex(bytes) };
  }
  await writeFile(join(dir, 'release.json'), JSON.stringify(release, null, 2) + '\n');
  return release;
}

/** Final name of a worker: "chunk-search-….js" from the provisional "chunk-search-<rolldown hash>.js". */
const workerName = (provisional) => (hex) => provisional.replace(/-[^-]+\.js$/, `-${hex.slice(0, 24)}.js`);
const stylesheetName = () => (hex) => `chunk-styles-${hex.slice(0, 24)}.css`;

/**
 * The build's release plugins: `workers` goes into `worker.plugins` and records each worker bundle;
 * `release` goes into `plugins` and, once the bundle is on disk, renames and writes "/release.json".
 */
export function releasePlugins() {
  const workerFiles = new Set();
  let outDir = 'dist';
  const workers = () => ({
    name: 'velm-release-workers',
    generateBundle(_options, bundle) {
      for (const output of Object.values(bundle)) {
        if (output.type === 'chunk' && output.isEntry) workerFiles.add(output.fileName);
      }
    },
  });
  const release = {
    name: 'velm-release',
    apply: 'build',
    configResolved(config) {
      outDir = config.build.outDir.startsWith('/') ? config.build.outDir : join(config.root, config.build.outDir);
    },
    // Sequential: the steps after this one (the offline shell) read the final names.
    writeBundle: {
      sequential: true,
      async handler(_options, bundle) {
        const renames = new Map();
        for (const output of Object.values(bundle)) {
          if (workerFiles.has(output.fileName)) renames.set(output.fileName, workerName(output.fileName));
          else if (output.type === 'asset' && output.fileName.endsWith('.css')) renames.set(output.fileName, stylesheetName());
        }
        await renameByDigest(outDir, renames);
        await writeReleaseFile(outDir, await releaseManifest(outDir));
      },
    },
  };
  return { workers, release };
}
