// The program as the native host runs it: a bundle started by Bun with a start line, speaking the
// loopback API, against a fake provider on a port of its own.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'bun:test';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { checkAuthorizationUrl } from '../src/provider.js';
import { ACCOUNT_HOST, startFakeProvider } from './fakeProvider.js';
import { buildProgram, hostClient, signIn, spawnProgram, startLine, until } from './support.js';

let fake;
let program;
const running = [];

beforeAll(async () => {
  fake = startFakeProvider();
  program = await buildProgram(fake.config);
});
afterAll(() => {
  fake.stop();
  program.remove();
});
afterEach(() => {
  while (running.length) running.pop().kill();
  for (const key of Object.keys(fake)) if (key === 'requests' || key === 'issued' || key === 'revoked') fake[key].length = 0;
  for (const endpoint of ['token', 'refresh', 'models', 'infer', 'revoke']) fake.cue(endpoint, 'ok');
  fake.drops = 0;
  fake.account = { sub: 'author-1', email: 'autrice@example.org', models: [{ id: 'gpt-test', name: 'GPT Test' }] };
});

async function start(options) {
  const run = spawnProgram(program.script, options);
  running.push(run);
  const port = await run.ready;
  return { run, port, client: port && run.capability ? hostClient(port, run.capability) : null };
}

const phase = async (client) => (await client.connection()).json().phase;

describe('start and stop', () => {
  const folder = mkdtempSync(join(tmpdir(), 'velm-assistance-folder-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));
  const capability = 'a'.repeat(64);
  const hostId = `urn:uuid:${randomUUID()}`;
  const line = (value) => `${JSON.stringify(value)}\n`;
  const good = { version: 1, capability, hostId, storageDirectory: folder };

  test.each([
    ['version 2', line({ ...good, version: 2 })],
    ['a capability of 63 digits', line({ ...good, capability: 'a'.repeat(63) })],
    ['an upper-case capability', line({ ...good, capability: 'A'.repeat(64) })],
    ['a relative folder', line({ ...good, storageDirectory: 'assistance' })],
    ['a folder that does not exist', line({ ...good, storageDirectory: join(folder, 'missing') })],
    ['a host id in upper case', line({ ...good, hostId: hostId.toUpperCase() })],
    ['a member more', line({ ...good, extra: 1 })],
    ['a member less', line({ version: 1, capability, hostId })],
    ['no JSON', 'version=1\n'],
    ['the input closed before a line', ''],
  ])('%s: no Ready, the program ends', async (_, text) => {
    const { run, port } = await start({ line: text, storageDirectory: folder, closeInput: text === '' });
    expect(port).toBeNull();
    expect(await run.child.exited).not.toBe(0);
    expect(run.output.stdout).toBe('');
  });

  test('Ready is the one line of output, and closing the input ends the program at once', async () => {
    const { run, port, client } = await start();
    expect(run.output.stdout).toBe(`{"version":1,"port":${port}}\n`);
    expect((await client.connection()).status).toBe(200);
    await signIn(client, fake);
    expect((await client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' })).status).toBe(200);
    const t0 = performance.now();
    await run.stop();
    expect(performance.now() - t0).toBeLessThan(2000);
    expect(run.child.exitCode).toBe(0);
    expect(run.output.stdout).toBe(`{"version":1,"port":${port}}\n`);
    expect(run.output.stderr).toBe('');
  });

  test('closing the input during an inference ends the program and drops the provider call', async () => {
    const { run, client } = await start();
    await signIn(client, fake);
    fake.cue('infer', 'slow');
    const asked = client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' }).catch(() => 'dropped');
    await until(() => fake.requests.some((r) => r.path === '/v1/responses'));
    const t0 = performance.now();
    await run.stop();
    expect(performance.now() - t0).toBeLessThan(2000);
    expect(await asked).toBe('dropped');
    await until(() => fake.drops === 1);
  });
});

describe('request checks', () => {
  let run;
  let client;
  beforeAll(async () => {
    ({ run, client } = await start());
    // Shared by the checks below: not ended after each test.
    running.length = 0;
    await client.connection();
  });
  afterAll(() => run.kill());

  const routes = [
    ['GET', '/assistance/connection', undefined],
    ['POST', '/assistance/connect', '{}'],
    ['POST', '/assistance/disconnect', '{}'],
    ['POST', '/assistance/infer', '{"model":"gpt-test","instructions":"i","input":"x"}'],
    ['POST', '/assistance/select', '{"profileId":"p"}'],
    ['POST', '/native/cancel', `{"requestId":"${randomUUID()}"}`],
  ];
  const wrongs = (method, path) => {
    const list = [
      ['host named otherwise', { host: 'localhost:1' }],
      ['capability missing', { 'x-velm-native-capability': null }],
      ['capability wrong by one digit', { 'x-velm-native-capability': (c) => `${c.slice(0, 63)}${c[63] === '0' ? '1' : '0'}` }],
      ['capability in upper case', { 'x-velm-native-capability': (c) => c.toUpperCase() }],
      ['origin of another site', { origin: 'http://evil.example' }],
    ];
    if (path !== '/native/cancel') {
      list.push(
        ['request id missing', { 'x-velm-request-id': null }],
        ['request id in upper case', { 'x-velm-request-id': randomUUID().toUpperCase() }],
        ['request id of version 1', { 'x-velm-request-id': '6ba7b810-9dad-11d1-80b4-00c04fd430c8' }],
      );
    }
    if (method === 'POST') {
      list.push(
        ['origin missing', { origin: null }],
        ['origin with another port', { origin: 'http://127.0.0.1:1' }],
        ['content type missing', { 'content-type': null }],
        ['content type text', { 'content-type': 'text/plain' }],
      );
      if (path !== '/native/cancel') {
        list.push(['csrf missing', { 'x-velm-assistance': null }], ['csrf of another session', { 'x-velm-assistance': randomUUID() }]);
      }
    }
    return list;
  };

  for (const [method, path, body] of routes) {
    test.each(wrongs(method, path))(`${method} ${path}: %s is refused`, async (_, wrong) => {
      const headers = Object.fromEntries(Object.entries(wrong).map(([k, v]) => [k, typeof v === 'function' ? v(run.capability) : v]));
      const reply = await client.request(method, path, {
        body,
        headers: path === '/native/cancel' ? { 'x-velm-request-id': null, 'x-velm-assistance': null, ...headers } : headers,
      });
      expect(reply.status).toBeGreaterThanOrEqual(400);
      expect(reply.status).toBeLessThan(500);
      expect(reply.json().error).toBe('VELM_ASSISTANCE_HOST_INVALID');
    });
  }

  test('a refused connect starts no sign-in', async () => {
    await client.post('connect', {}, { headers: { 'x-velm-assistance': randomUUID() } });
    expect(await phase(client)).toBe('disconnected');
  });

  test.each([
    ['connect with a key more', 'connect', { remember: true, other: true }, 400, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['connect with remember false', 'connect', { remember: false }, 400, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['select without a profile id', 'select', {}, 400, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['select of an unknown profile', 'select', { profileId: 'nobody' }, 404, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['disconnect with a body', 'disconnect', { all: true }, 400, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['infer without a model', 'infer', { instructions: 'i', input: 'x' }, 400, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['infer with instructions of 8,001 units', 'infer', { model: 'm', instructions: 'i'.repeat(8001), input: 'x' }, 400, 'VELM_ASSISTANCE_LIMIT'],
    ['infer with a lone surrogate', 'infer', { model: 'm', instructions: 'i', input: '\ud800' }, 400, 'VELM_ASSISTANCE_LIMIT'],
    ['infer while signed out', 'infer', { model: 'm', instructions: 'i', input: 'x' }, 409, 'VELM_ASSISTANCE_REVOKED'],
  ])('%s: refused', async (_, action, value, status, code) => {
    const reply = await client.post(action, value);
    expect([reply.status, reply.json().error]).toEqual([status, code]);
  });

  test.each([
    ['not JSON', '{"model":'],
    ['not UTF-8', new Uint8Array([0x7b, 0xff, 0x7d])],
  ])('a body that is %s is refused', async (_, body) => {
    const reply = await client.request('POST', '/assistance/infer', { body });
    expect([reply.status, reply.json().error]).toEqual([400, 'VELM_ASSISTANCE_HOST_INVALID']);
  });

  test('a body of 524,288 bytes is read, one byte more is refused unread', async () => {
    const fill = (n) => {
      // Two-byte letters, so the input stays under its 450,000 units.
      const head = '{"model":"m","instructions":"i","input":"';
      const room = n - head.length - 2;
      return `${head}${'é'.repeat(room >> 1)}${'x'.repeat(room & 1)}"}`;
    };
    const atCap = await client.request('POST', '/assistance/infer', { body: fill(524_288) });
    expect(atCap.status).toBe(409);
    const over = await client.request('POST', '/assistance/infer', { body: fill(524_289) });
    expect(over.status).toBe(413);
  });

  test.each([
    ['an unknown path', 'GET', '/assistance/other', 404],
    ['GET of a POST route', 'GET', '/assistance/infer', 405],
    ['a query on a route', 'GET', '/assistance/connection?x=1', 400],
  ])('%s is refused', async (_, method, path, status) => {
    expect((await client.request(method, path)).status).toBe(status);
  });

  test('the connection reply fits the host once it swaps the csrf', async () => {
    const reply = await client.connection();
    expect(reply.type).toBe('application/json');
    const value = reply.json();
    expect(value).toEqual({ phase: 'disconnected', csrf: value.csrf, account: 'ChatGPT', models: [], retention: 'unavailable' });
    expect(value.csrf).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

describe('signing in with the provider', () => {
  test('a sign-in: the page, the code exchange with PKCE, the models', async () => {
    const { client } = await start();
    await client.connection();
    const connect = await client.post('connect', {});
    expect(connect.status).toBe(200);
    const { url } = connect.json();
    expect(Object.keys(connect.json())).toEqual(['url']);
    expect(checkAuthorizationUrl(url, ACCOUNT_HOST)).toBe(true);
    expect(new URL(url).searchParams.get('redirect_uri')).toBe(`${client.base}/assistance/callback`);
    expect(await phase(client)).toBe('authorizing');

    const { callback, code, state } = fake.authorize(url);
    const landing = await fetch(callback);
    const html = await landing.text();
    expect(landing.status).toBe(200);
    expect(landing.headers.get('cache-control')).toBe('no-store');
    expect(html).not.toContain(code);
    expect(html).not.toContain(state);
    const token = fake.requests.find((r) => r.path === '/oauth/token');
    expect(new URLSearchParams(token.body).get('code_verifier')).toMatch(/^[A-Za-z0-9_-]{43}$/);

    const reply = (await client.connection()).json();
    expect(reply).toMatchObject({ phase: 'connected', account: 'autrice@example.org', models: [{ id: 'gpt-test', name: 'GPT Test' }] });
    expect(reply.profiles).toEqual([{ id: reply.profileId, label: 'autrice@example.org', phase: 'connected' }]);
    const answer = await client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'bonjour' });
    expect([answer.status, answer.json()]).toEqual([200, { text: 'OK:gpt-test:7' }]);
    expect(fake.requests.at(-1).headers.authorization).toMatch(/^Bearer /);
  });

  test('a wrong state is refused and keeps the sign-in waiting; a used one is refused', async () => {
    const { client } = await start();
    await client.connection();
    const { url } = (await client.post('connect', {})).json();
    const { callback } = fake.authorize(url);
    const forged = callback.replace(/state=[^&]+/, 'state=forged');
    expect((await fetch(forged)).status).toBe(400);
    expect(await phase(client)).toBe('authorizing');
    expect((await fetch(callback)).status).toBe(200);
    expect((await fetch(callback)).status).toBe(400);
    expect(await phase(client)).toBe('connected');
    expect(fake.requests.filter((r) => r.path === '/oauth/token')).toHaveLength(1);
  });

  test('an account without model access is signed in identity-only', async () => {
    const { client } = await start();
    fake.account = { sub: 'reader', email: 'lecteur@example.org', models: null };
    await signIn(client, fake);
    const reply = (await client.connection()).json();
    expect(reply).toMatchObject({ phase: 'identity-only', account: 'lecteur@example.org', models: [] });
    const answer = await client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' });
    expect(answer.status).toBe(409);
  });

  test('twenty accounts at most', async () => {
    const { client } = await start();
    for (let i = 1; i <= 20; i++) {
      fake.account = { sub: `author-${i}`, email: `a${i}@example.org`, models: [{ id: 'gpt-test' }] };
      const { landing } = await signIn(client, fake, i === 1 ? {} : { newProfile: true });
      expect(landing.status).toBe(200);
    }
    expect((await client.connection()).json().profiles).toHaveLength(20);
    const refused = await client.post('connect', { newProfile: true });
    expect([refused.status, refused.json().error]).toEqual([409, 'VELM_ASSISTANCE_LIMIT']);
    // Signing in again in place of the current account is still allowed.
    expect((await client.post('connect', {})).status).toBe(200);
  });

  test('select switches the account and the csrf; the old csrf is refused', async () => {
    const { client } = await start();
    await signIn(client, fake);
    fake.account = { sub: 'author-2', email: 'deux@example.org', models: [{ id: 'gpt-other', name: 'Other' }] };
    await signIn(client, fake, { newProfile: true });
    const before = (await client.connection()).json();
    expect(before.account).toBe('deux@example.org');
    const first = before.profiles.find((p) => p.label === 'autrice@example.org');
    const old = client.csrf;
    const selected = await client.post('select', { profileId: first.id });
    expect(selected.status).toBe(200);
    const reply = selected.json();
    expect(reply).toMatchObject({ phase: 'connected', account: 'autrice@example.org', profileId: first.id });
    expect(reply.csrf).not.toBe(old);
    expect((await client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' })).status).toBe(403);
    client.csrf = reply.csrf;
    expect((await client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' })).status).toBe(200);
  });

  test('disconnect withdraws the sign-in at the provider; an unconfirmed withdrawal is not a success', async () => {
    const { client } = await start();
    await signIn(client, fake);
    const issuedRefresh = fake.issued.at(-1);
    expect((await client.post('disconnect', {})).status).toBe(200);
    expect(fake.revoked).toEqual([issuedRefresh]);
    expect((await client.connection()).json()).toMatchObject({ phase: 'disconnected', account: 'ChatGPT' });

    await signIn(client, fake);
    fake.cue('revoke', 'refuse');
    const unconfirmed = await client.post('disconnect', {});
    expect([unconfirmed.status, unconfirmed.json().error]).toEqual([502, 'VELM_ASSISTANCE_CONNECTION_FAILED']);
    expect(await phase(client)).toBe('disconnected');
  });

  test.each([
    ['token', 'refuse'],
    ['token', 'malformed'],
    ['token', 'cutoff'],
    ['models', 'refuse'],
  ])('the provider failing its %s (%s): the sign-in fails and the program keeps serving', async (endpoint, cue) => {
    const { client } = await start();
    fake.cue(endpoint, cue);
    const { landing } = await signIn(client, fake);
    expect(landing.status).toBeGreaterThanOrEqual(400);
    expect(await phase(client)).toBe('disconnected');
  });

  test.each([
    ['refuse', 502],
    ['malformed', 502],
    ['cutoff', 502],
    ['oversized', 502],
  ])('the provider failing an inference (%s): non-2xx, still serving', async (cue, status) => {
    const { client } = await start();
    await signIn(client, fake);
    fake.cue('infer', cue);
    const reply = await client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' });
    expect([reply.status, reply.json().error]).toEqual([status, 'VELM_ASSISTANCE_HOST_UNAVAILABLE']);
    fake.cue('infer', 'ok');
    expect((await client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' })).status).toBe(200);
  });

  test('an expired access token is refreshed once and the question asked again', async () => {
    const { client } = await start();
    await signIn(client, fake);
    fake.cue('infer', 'unauthorized', 1);
    expect((await client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' })).status).toBe(200);
    expect(fake.requests.filter((r) => r.body.includes('grant_type=refresh_token'))).toHaveLength(1);
  });

  test('a model the account does not offer is refused', async () => {
    const { client } = await start();
    await signIn(client, fake);
    const reply = await client.post('infer', { model: 'gpt-unknown', instructions: 'i', input: 'x' });
    expect([reply.status, reply.json().error]).toEqual([409, 'VELM_ASSISTANCE_MODEL_UNAVAILABLE']);
  });
});

describe('cancellation', () => {
  test('a cancelled inference drops the provider call', async () => {
    const { client } = await start();
    await signIn(client, fake);
    fake.cue('infer', 'slow');
    const requestId = randomUUID();
    const asked = client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' }, { requestId });
    await until(() => fake.requests.some((r) => r.path === '/v1/responses'));
    expect((await client.cancel(requestId)).status).toBe(204);
    expect((await asked).status).toBe(409);
    await until(() => fake.drops === 1);
  });

  test('a cancel that overtakes its request refuses it on arrival, once', async () => {
    const { client } = await start();
    await client.connection();
    const requestId = randomUUID();
    expect((await client.cancel(requestId)).status).toBe(204);
    expect((await client.request('GET', '/assistance/connection', { requestId })).status).toBe(409);
    expect((await client.request('GET', '/assistance/connection', { requestId })).status).toBe(200);
  });

  test('cancelling the connect request drops its sign-in', async () => {
    const { client } = await start();
    await client.connection();
    const requestId = randomUUID();
    const { url } = (await client.post('connect', {}, { requestId })).json();
    expect(await phase(client)).toBe('authorizing');
    expect((await client.cancel(requestId)).status).toBe(204);
    expect(await phase(client)).toBe('disconnected');
    expect((await fetch(fake.authorize(url).callback)).status).toBe(400);
  });

  test('a cancel with a malformed body is refused', async () => {
    const { client } = await start();
    const reply = await client.request('POST', '/native/cancel', {
      body: '{"requestId":"x"}',
      headers: { 'x-velm-request-id': null, 'x-velm-assistance': null },
    });
    expect(reply.status).toBe(400);
  });
});

describe('secrets', () => {
  const files = (folder) =>
    readdirSync(folder, { recursive: true })
      .map((name) => join(folder, name))
      .filter((path) => statSync(path).isFile())
      .map((path) => readFileSync(path, 'latin1'));

  test('a sign-in asked to remember, with no secret store: nothing stored, nothing shown, no proxy used', async () => {
    const seen = [];
    const proxy = Bun.serve({ hostname: '127.0.0.1', port: 0, fetch: (r) => (seen.push(r.url), new Response('proxy')) });
    const address = `http://127.0.0.1:${proxy.port}`;
    const env = { ...process.env, HTTP_PROXY: address, HTTPS_PROXY: address, http_proxy: address, https_proxy: address, ALL_PROXY: address, NO_PROXY: '' };
    // No session bus: the desktop secret store is missing, as on a machine without one.
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.DISPLAY;
    try {
      const { run, client } = await start({ env });
      await signIn(client, fake, { remember: true });
      const reply = (await client.connection()).json();
      expect(reply).toMatchObject({ phase: 'connected', retention: 'unavailable' });
      expect((await client.post('infer', { model: 'gpt-test', instructions: 'i', input: 'x' })).status).toBe(200);
      await run.stop();
      expect(fake.issued.length).toBeGreaterThanOrEqual(3);
      const stored = files(run.storage).join('\n');
      const shown = run.output.stdout + run.output.stderr;
      for (const secret of fake.issued) {
        expect(stored).not.toContain(secret);
        expect(shown).not.toContain(secret);
      }
      expect(seen).toEqual([]);
    } finally {
      proxy.stop(true);
    }
  });

  test('an added root or a switched-off check in the environment is not trusted', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'velm-assistance-tls-'));
    const made = Bun.spawnSync(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', join(folder, 'key.pem'), '-out', join(folder, 'cert.pem'), '-days', '1', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1']);
    expect(made.exitCode).toBe(0);
    const tlsFake = startFakeProvider({ tls: { cert: readFileSync(join(folder, 'cert.pem'), 'utf8'), key: readFileSync(join(folder, 'key.pem'), 'utf8') } });
    const tlsProgram = await buildProgram(tlsFake.config);
    try {
      const env = { ...process.env, NODE_EXTRA_CA_CERTS: join(folder, 'cert.pem'), NODE_TLS_REJECT_UNAUTHORIZED: '0' };
      const run = spawnProgram(tlsProgram.script, { env });
      running.push(run);
      const client = hostClient(await run.ready, run.capability);
      const { landing } = await signIn(client, tlsFake);
      expect(landing.status).toBe(502);
      expect(tlsFake.requests).toEqual([]);
    } finally {
      tlsFake.stop();
      tlsProgram.remove();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
