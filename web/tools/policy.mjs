// The workshop page's content-security policy, built from the one settings file.
import { readFileSync } from 'node:fs';

const settings = JSON.parse(readFileSync(new URL('../../config/settings.json', import.meta.url), 'utf8'));

export const gatewayOrigin = settings.gatewayOrigin;

export function workshopPolicy() {
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self'",
    "img-src 'self' blob: data:",
    `connect-src 'self' ${gatewayOrigin}`,
    "worker-src 'self'",
    "object-src 'none'",
    "frame-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}
