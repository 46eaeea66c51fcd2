// Which relay the page talks to, and the checks every relay address passes before a socket opens.

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);
const HTTPS_ORIGIN = /^https:\/\/[a-z0-9.:[\]-]+\/?$/;
export const RELAY_PATH = '/relay';

/**
 * Refuses a relay address with credentials, a query or fragment, a scheme other than ws: or wss:,
 * or plain ws: to anything but a loopback host. A text that is not a URL fails with the parser's error.
 */
export function checkRelayUrl(text: string): void {
  const url = new URL(text);
  const insecure =
    url.username !== '' ||
    url.password !== '' ||
    url.search !== '' ||
    url.hash !== '' ||
    (url.protocol !== 'ws:' && url.protocol !== 'wss:') ||
    (url.protocol === 'ws:' && !LOOPBACK_HOSTS.has(url.hostname));
  if (insecure) throw new Error('VELM_INSECURE_RELAY');
}

/** Accepts only a canonical HTTPS origin, with or without one trailing "/"; else VELM_INVALID_HTTPS_ORIGIN. */
export function checkHttpsOrigin(text: string): void {
  let url: URL;
  try {
    if (!HTTPS_ORIGIN.test(text)) throw new Error();
    url = new URL(text);
  } catch {
    throw new Error('VELM_INVALID_HTTPS_ORIGIN');
  }
  const canonical =
    url.username === '' &&
    url.password === '' &&
    url.pathname === '/' &&
    url.search === '' &&
    url.hash === '' &&
    (text === url.origin || text === `${url.origin}/`);
  if (!canonical) throw new Error('VELM_INVALID_HTTPS_ORIGIN');
}

/** What the relay choice reads from the page. */
export interface RelayScope {
  location?: { protocol: string; host: string } | null;
  __VELM_PACKAGED_RELEASE__?: unknown;
  __VELM_NATIVE_RELAY__?: unknown;
}

function packagedRelay(value: unknown): string | undefined {
  if (typeof value !== 'string' || value === '') return undefined;
  try {
    checkRelayUrl(value);
    const url = new URL(value);
    if (url.protocol !== 'wss:' || url.pathname !== RELAY_PATH || url.href !== value) return undefined;
    // An empty "?" or "#" survives the href comparison, and room addresses would land inside it.
    if (/[?#]/.test(value)) return undefined;
    checkHttpsOrigin(url.origin.replace(/^wss:/, 'https:'));
    return value;
  } catch {
    return undefined;
  }
}

/**
 * The relay of this page, or undefined when it has none. The packaged build takes only the host's
 * canonical binding; the web build uses the relay at its own host. Never fails.
 */
export function chooseRelay(scope: RelayScope = globalThis as RelayScope): string | undefined {
  const location = scope.location;
  if (location === undefined || location === null) return undefined;
  if (scope.__VELM_PACKAGED_RELEASE__) return packagedRelay(scope.__VELM_NATIVE_RELAY__);
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}${RELAY_PATH}`;
}

/** The socket address of a room: the relay without one trailing "/", then "/" and the room. */
export function roomAddress(relay: string, room: string): string {
  return `${relay.endsWith('/') ? relay.slice(0, -1) : relay}/${room}`;
}
