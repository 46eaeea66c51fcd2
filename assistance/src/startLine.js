// The start line the native host writes on our standard input: one compact JSON object
// {version, capability, hostId, storageDirectory} and "\n".
import { hasExactKeys } from './values.js';

export const MAX_START_LINE = 65_536;
const HOST_ID = /^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/**
 * The start line's values, or null when the line is not exactly what the native host writes or
 * the storage folder is not an existing folder given by an absolute path.
 * @returns {{ capability: string, hostId: string, storageDirectory: string } | null}
 */
export async function parseStartLine(line, platform = process.platform) {
  let value;
  try {
    value = JSON.parse(line);
  } catch {
    return null;
  }
  if (!hasExactKeys(value, ['version', 'capability', 'hostId', 'storageDirectory'])) return null;
  const { version, capability, hostId, storageDirectory } = value;
  if (version !== 1 || typeof capability !== 'string' || !/^[0-9a-f]{64}$/.test(capability)) return null;
  if (typeof hostId !== 'string' || !HOST_ID.test(hostId)) return null;
  if (typeof storageDirectory !== 'string' || storageDirectory.includes('\0') || !isAbsolute(storageDirectory, platform)) return null;
  try {
    if (!(await Bun.file(storageDirectory).stat()).isDirectory()) return null;
  } catch {
    return null;
  }
  return { capability, hostId, storageDirectory };
}

// Windows hands over its final path form ("\\?\C:\…"); a drive-relative "C:x" or a rooted "\x"
// without a drive is not absolute.
const isAbsolute = (path, platform) =>
  platform === 'win32' ? /^([A-Za-z]:[\\/]|\\\\)/.test(path) : path.startsWith('/');
