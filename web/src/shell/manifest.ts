// The release manifest carried by the offline shell worker, and the checks every reader applies to it.
import { isRecord, isReleaseId } from '../shared/validators';

export interface ShellAsset {
  /** Origin-root path of the file, such as "/index.html". */
  path: string;
  /** SHA-256 of the file's bytes as served, 64 lower-case hexadecimal digits. */
  sha256: string;
  /** Content-Type the shell gives the file. */
  type: string;
}

export interface ReleaseManifest {
  version: 1;
  /** Release id, 64 lower-case hexadecimal digits. */
  id: string;
  assets: ShellAsset[];
}

export const SHELL_CACHE_PREFIX = 'velm-shell-v1-';
export const MIN_SHELL_ASSETS = 3;
export const MAX_SHELL_ASSETS = 64;
/** Largest shell file, in bytes. */
export const MAX_SHELL_ASSET_BYTES = 4_194_304;
export const MAX_SHELL_TYPE_LENGTH = 100;
export const REQUIRED_SHELL_PATHS = ['/index.html', '/manifest.webmanifest'] as const;

const SHELL_PATH = /^\/[A-Za-z0-9_-]+\.(html|js|css|png|svg|webmanifest|txt|woff2)$/;

export { isReleaseId };
export const isShellPath = (value: unknown): value is string => typeof value === 'string' && SHELL_PATH.test(value);
export const shellCacheName = (id: string) => SHELL_CACHE_PREFIX + id;

function isShellType(value: unknown): value is string {
  return typeof value === 'string' && value.length >= 1 && value.length <= MAX_SHELL_TYPE_LENGTH && !/[\r\n]/.test(value);
}

/**
 * Checks a manifest whole: its own fields, then each entry in order, then the required paths.
 * Fails with VELM_INVALID_SHELL_RELEASE, VELM_INVALID_SHELL_ASSET or VELM_INCOMPLETE_SHELL_RELEASE.
 * Answers a copy holding only the named fields.
 */
export function validateReleaseManifest(value: unknown): ReleaseManifest {
  if (
    !isRecord(value) ||
    value.version !== 1 ||
    !isReleaseId(value.id) ||
    !Array.isArray(value.assets) ||
    value.assets.length < MIN_SHELL_ASSETS ||
    value.assets.length > MAX_SHELL_ASSETS
  ) {
    throw new Error('VELM_INVALID_SHELL_RELEASE');
  }
  const seen = new Set<string>();
  const assets: ShellAsset[] = [];
  for (const entry of value.assets as unknown[]) {
    if (!isRecord(entry) || !isShellPath(entry.path) || !isReleaseId(entry.sha256) || !isShellType(entry.type) || seen.has(entry.path)) {
      throw new Error('VELM_INVALID_SHELL_ASSET');
    }
    seen.add(entry.path);
    assets.push({ path: entry.path, sha256: entry.sha256, type: entry.type });
  }
  if (REQUIRED_SHELL_PATHS.some((path) => !seen.has(path))) throw new Error('VELM_INCOMPLETE_SHELL_RELEASE');
  return { version: 1, id: value.id, assets };
}
