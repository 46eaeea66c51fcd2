import { describe, expect, it } from 'vitest';
import { checkHttpsOrigin, checkRelayUrl, chooseRelay, roomAddress } from './relay';

const ROOM = 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8';

describe('checkRelayUrl', () => {
  it.each([
    'wss://relay.example/relay',
    'wss://relay.example:8443/relay',
    'wss://[::1]/relay',
    'WSS://Relay.Example/relay',
    'wss://relay.example/relay?',
    'wss://relay.example/relay#',
    'ws://127.0.0.1:8787/relay',
    'ws://localhost/relay',
    'ws://LOCALHOST:5173/relay',
    'ws://[::1]:9000/relay',
    'ws://[0:0::1]/relay',
    'ws://0x7f.1/relay',
  ])('accepts %s', (text) => {
    expect(() => checkRelayUrl(text)).not.toThrow();
  });

  it.each([
    ['a user name', 'wss://someone@relay.example/relay'],
    ['a password', 'wss://:secret@relay.example/relay'],
    ['a query', 'wss://relay.example/relay?room=1'],
    ['a fragment', 'wss://relay.example/relay#x'],
    ['https', 'https://relay.example/relay'],
    ['http at a loopback host', 'http://localhost/relay'],
    ['a foreign scheme', 'relay://relay.example/relay'],
    ['ws to a public host', 'ws://relay.example/relay'],
    ['ws to 127.0.0.2', 'ws://127.0.0.2/relay'],
    ['ws to localhost with a trailing dot', 'ws://localhost./relay'],
    ['ws to another IPv6 host', 'ws://[::2]/relay'],
    ['ws to a host that only starts like localhost', 'ws://localhost.example/relay'],
  ])('refuses %s with VELM_INSECURE_RELAY', (_, text) => {
    expect(() => checkRelayUrl(text)).toThrow('VELM_INSECURE_RELAY');
  });

  it.each(['', 'relay', 'wss://', 'wss://[::1/relay', 'wss://relay.example:99999/relay'])(
    'lets the parser refuse %j with its own error',
    (text) => {
      expect(() => checkRelayUrl(text)).toThrow(TypeError);
      expect(() => checkRelayUrl(text)).not.toThrow(/^VELM_/);
    },
  );
});

describe('checkHttpsOrigin', () => {
  it.each([
    'https://relay.example',
    'https://relay.example/',
    'https://az-09.example',
    'https://a.b-c.d:8080',
    'https://[::1]',
    'https://[2001:db8::1]:8443/',
    'https://192.168.0.9',
  ])('accepts %s', (text) => {
    expect(() => checkHttpsOrigin(text)).not.toThrow();
  });

  it.each([
    ['another scheme', 'http://relay.example'],
    ['a capital letter', 'https://Relay.example'],
    ['an underscore', 'https://relay_1.example'],
    ['a path', 'https://relay.example/relay'],
    ['two slashes', 'https://relay.example//'],
    ['the default port', 'https://relay.example:443'],
    ['a shortened address', 'https://1.2.3'],
    ['an empty host', 'https://'],
    ['no slashes', 'https:relay.example'],
    ['a leading character', 'xhttps://relay.example'],
    ['a trailing line break', 'https://relay.example\n'],
    ['a leading space', ' https://relay.example'],
    ['an unclosed address', 'https://[::1'],
    ['a port that is not a number', 'https://relay.example:port'],
    ['a user name', 'https://a@relay.example'],
    ['a query', 'https://relay.example/?'],
  ])('refuses %s with VELM_INVALID_HTTPS_ORIGIN', (_, text) => {
    expect(() => checkHttpsOrigin(text)).toThrow('VELM_INVALID_HTTPS_ORIGIN');
  });
});

describe('chooseRelay', () => {
  const page = { protocol: 'https:', host: 'workshop.example', pathname: '/index.html' };
  const packaged = (relay: unknown) => ({ location: page, __VELM_PACKAGED_RELEASE__: 'a'.repeat(64), __VELM_NATIVE_RELAY__: relay });

  it('has no relay outside a page', () => {
    expect(chooseRelay({})).toBeUndefined();
    expect(chooseRelay({ location: null, __VELM_PACKAGED_RELEASE__: 'x', __VELM_NATIVE_RELAY__: 'wss://relay.example/relay' })).toBeUndefined();
    expect(chooseRelay()).toBeUndefined();
  });

  it.each(['wss://relay.example/relay', 'wss://relay.example:8443/relay', 'wss://[::1]/relay', 'wss://a-1.example/relay'])(
    'takes the packaged binding %s',
    (relay) => {
      expect(chooseRelay(packaged(relay))).toBe(relay);
    },
  );

  it.each([
    ['empty', ''],
    ['missing', undefined],
    ['not text', 42],
    ['with a trailing "/"', 'wss://relay.example/relay/'],
    ['with a capital letter in the host', 'wss://Relay.example/relay'],
    ['with another path', 'wss://relay.example/sync'],
    ['with no path', 'wss://relay.example'],
    ['with the default port', 'wss://relay.example:443/relay'],
    ['with a trailing space', 'wss://relay.example/relay '],
    ['over ws at a loopback host', 'ws://127.0.0.1/relay'],
    ['over ws at localhost', 'ws://localhost:8787/relay'],
    ['over https', 'https://relay.example/relay'],
    ['with a user name', 'wss://a@relay.example/relay'],
    ['with a query', 'wss://relay.example/relay?x=1'],
    ['with an empty query', 'wss://relay.example/relay?'],
    ['with an empty fragment', 'wss://relay.example/relay#'],
    ['with a host the origin rule refuses', 'wss://relay_1.example/relay'],
    ['that does not parse', 'wss://[::1/relay'],
  ])('gives no relay for a packaged binding %s', (_, relay) => {
    expect(chooseRelay(packaged(relay))).toBeUndefined();
  });

  it.each([
    ['an HTTPS page on port 8080', { protocol: 'https:', host: 'workshop.example:8080', pathname: '/deep/path/' }, 'wss://workshop.example:8080/relay'],
    ['an HTTPS page', { protocol: 'https:', host: 'workshop.example', pathname: '/' }, 'wss://workshop.example/relay'],
    ['a plain-HTTP page at localhost', { protocol: 'http:', host: 'localhost:5173', pathname: '/' }, 'ws://localhost:5173/relay'],
    ['a plain-HTTP page at 127.0.0.1', { protocol: 'http:', host: '127.0.0.1:5173', pathname: '/' }, 'ws://127.0.0.1:5173/relay'],
    ['a plain-HTTP page at [::1]', { protocol: 'http:', host: '[::1]:5173', pathname: '/' }, 'ws://[::1]:5173/relay'],
  ])('uses the relay at the host of %s', (_, location, relay) => {
    expect(chooseRelay({ location, __VELM_PACKAGED_RELEASE__: '' })).toBe(relay);
    expect(() => checkRelayUrl(relay)).not.toThrow();
  });

  it('chooses a ws relay for a plain-HTTP page elsewhere, which every connection then refuses', () => {
    const relay = chooseRelay({ location: { protocol: 'http:', host: 'workshop.example' } });
    expect(relay).toBe('ws://workshop.example/relay');
    expect(() => checkRelayUrl(relay as string)).toThrow('VELM_INSECURE_RELAY');
  });

  it.each([false, 0, null, undefined, ''])('treats a packaged release %j as the web build', (release) => {
    expect(chooseRelay({ location: page, __VELM_PACKAGED_RELEASE__: release, __VELM_NATIVE_RELAY__: 'wss://relay.example/relay' })).toBe(
      'wss://workshop.example/relay',
    );
  });
});

describe('roomAddress', () => {
  it.each([
    ['wss://relay.example/relay', `wss://relay.example/relay/${ROOM}`],
    ['wss://relay.example/relay/', `wss://relay.example/relay/${ROOM}`],
    ['wss://relay.example/relay//', `wss://relay.example/relay//${ROOM}`],
  ])('opens the room of %s', (relay, address) => {
    expect(roomAddress(relay, ROOM)).toBe(address);
  });
});
