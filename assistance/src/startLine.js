// The start line the native host writes on our standard input: one compact JSON object
// {version, capability, hostId, storageDirectory} and "\n".
import { lstatSync } from 'node:fs';
import { posix, win32 } from 'node:path';
import { hasExactKeys } from './values.js';

export const MAX_START_LINE = 65_536;
const HOST_ID = /^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/**
 * The start line's values, or null when the line is not exactly what the native host writes or
 * the storage folder is not an existing folder given by an absolute path.
 * @returns {{ capability: string, hostId: string, storageDirectory: string } | null}
 */
export function parseStartLine(line, platform = process.platform) {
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
  // Windows hands over its final path form ("\\?\C:\…"), which win32 rules read as absolute.
  const absolute = platform === 'win32' ? win32.isAbsolute : posix.isAbsolute;
  if (typeof storageDirectory !== 'string' || storageDirectory.includes('\0') || !absolute(storageDirectory)) return null;
  try {
    if (!lstatSync(storageDirectory).isDirectory()) return null;
  } catch {
    return null;
  }
  return { capability, hostId, storageDirectory };
}
