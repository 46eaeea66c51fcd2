// Builds the assistance host program: `bun build.mjs <folder>` writes "native-assistance.mjs" and a
// real copy (or hard link) of the Bun runtime as "bun.exe" into <folder>, the "assistance" folder
// beside the desktop executable. The native host refuses linked files, so no symbolic link is made.
import { copyFileSync, linkSync, mkdirSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';

const here = dirname(new URL(import.meta.url).pathname);

/** The provider the program signs in with, from the build settings. */
export function providerSettings(file = join(here, '..', 'config', 'settings.json')) {
  const settings = JSON.parse(readFileSync(file, 'utf8'));
  return {
    accountHost: settings.assistanceAccountHost,
    authOrigin: settings.assistanceAuthOrigin,
    apiOrigin: settings.assistanceApiOrigin,
    clientId: settings.assistanceClientId,
  };
}

/** Bundles the program into `folder` with `provider` as its build constant. */
export async function bundle(folder, provider = providerSettings()) {
  const result = await Bun.build({
    entrypoints: [join(here, 'src', 'main.js')],
    target: 'bun',
    minify: true,
    define: { VELM_ASSISTANCE_PROVIDER: JSON.stringify(provider) },
    outdir: folder,
    naming: 'native-assistance.mjs',
  });
  if (!result.success) throw new AggregateError(result.logs, 'assistance bundle failed');
  return join(folder, 'native-assistance.mjs');
}

/** Puts the runtime beside the script as "bun.exe": a hard link where possible, else a copy. */
export function placeRuntime(folder) {
  const source = realpathSync(process.execPath);
  const target = join(folder, 'bun.exe');
  rmSync(target, { force: true });
  try {
    linkSync(source, target);
  } catch {
    copyFileSync(source, target);
  }
  return target;
}

if (import.meta.main) {
  const folder = resolve(process.argv[2] ?? join(here, 'dist'));
  mkdirSync(folder, { recursive: true });
  await bundle(folder);
  placeRuntime(folder);
}
