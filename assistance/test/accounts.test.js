// Retention through a secret store, the reply cap and the authorization URL rule, on the account
// logic itself with a stand-in secret store.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'bun:test';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Accounts, CONNECTION_REPLY_CAP } from '../src/accounts.js';
import { authorizationUrl, checkAuthorizationUrl } from '../src/provider.js';
import { ACCOUNT_HOST, startFakeProvider } from './fakeProvider.js';

let fake;
beforeAll(() => {
  fake = startFakeProvider();
});
afterAll(() => fake.stop());

const folders = [];
const DEFAULT_ACCOUNT = { sub: 'author-1', email: 'autrice@example.org', models: [{ id: 'gpt-test', name: 'GPT Test' }] };
afterEach(() => {
  while (folders.length) rmSync(folders.pop(), { recursive: true, force: true });
  fake.account = DEFAULT_ACCOUNT;
});

function memoryStore({ available = true, failSet = false } = {}) {
  const entries = new Map();
  return {
    entries,
    available: async () => available,
    get: async (name) => entries.get(name) ?? null,
    set: async (name, value) => {
      if (failSet) throw new Error('locked');
      entries.set(name, value);
    },
    delete: async (name) => void entries.delete(name),
  };
}

function accounts(secrets, storageDirectory = mkdtempSync(join(tmpdir(), 'velm-accounts-')), hostId = `urn:uuid:${randomUUID()}`) {
  if (!folders.includes(storageDirectory)) folders.push(storageDirectory);
  return new Accounts({ provider: fake.config, secrets, storageDirectory, hostId });
}

async function signIn(a, options = {}) {
  await a.connection();
  const url = await a.connect({ remember: false, newProfile: false, ...options }, randomUUID(), 'http://127.0.0.1:1/assistance/callback');
  const { code, state } = fake.authorize(url);
  await a.callback({ state, code, error: null });
  return JSON.parse(await a.connection());
}

describe('retention', () => {
  test('remembered: the refresh token goes to the secret store only, and the next run signs in from it', async () => {
    const store = memoryStore();
    const first = accounts(store);
    const reply = await signIn(first, { remember: true });
    expect(reply).toMatchObject({ phase: 'connected', retention: 'remembered' });
    expect([...store.entries.values()].join()).toContain(fake.issued.at(-1));
    const files = readdirSync(dirname(first.file));
    expect(files).toEqual(['profiles.json']);
    const listed = readFileSync(first.file, 'utf8');
    for (const secret of fake.issued) expect(listed).not.toContain(secret);

    const next = accounts(store, dirname(first.file), first.hostId);
    const again = JSON.parse(await next.connection());
    expect(again).toMatchObject({ phase: 'connected', account: 'autrice@example.org', retention: 'remembered', models: [{ id: 'gpt-test' }] });
    expect(fake.requests.at(-2).body).toContain('grant_type=refresh_token');
  });

  test.each([
    ['a store that is there, not asked to remember', memoryStore(), {}, 'available'],
    ['no store, asked to remember', memoryStore({ available: false }), { remember: true }, 'unavailable'],
    ['a store that refuses the write', memoryStore({ failSet: true }), { remember: true }, 'failed'],
  ])('%s: %s', async (_, store, options, retention) => {
    const a = accounts(store);
    expect((await signIn(a, options)).retention).toBe(retention);
    expect(store.entries.size).toBe(0);
    expect(readdirSync(dirname(a.file))).toEqual([]);
  });

  test('disconnect forgets the stored sign-in', async () => {
    const store = memoryStore();
    const a = accounts(store);
    await signIn(a, { remember: true });
    expect(await a.disconnect()).toBe(true);
    expect(store.entries.size).toBe(0);
    expect(readdirSync(dirname(a.file))).toEqual([]);
  });

  test('a refresh the provider refuses leaves the profile listed and signed out', async () => {
    const store = memoryStore();
    const first = accounts(store);
    await signIn(first, { remember: true });
    fake.cue('refresh', 'refuse', 1);
    const next = accounts(store, dirname(first.file), first.hostId);
    const reply = JSON.parse(await next.connection());
    expect(reply.phase).toBe('disconnected');
    expect(reply.profiles).toEqual([{ id: reply.profileId, label: 'autrice@example.org', phase: 'disconnected' }]);
    expect(store.entries.size).toBe(0);
  });
});

test('the connection reply drops models until it fits the cap the host needs', async () => {
  const a = accounts(memoryStore());
  fake.account = {
    sub: 'many',
    email: 'é'.repeat(256),
    models: Array.from({ length: 100 }, (_, i) => ({ id: `${i}`.padEnd(160, 'é'), name: 'ù'.repeat(256) })),
  };
  const reply = await signIn(a);
  const text = JSON.stringify(reply);
  expect(Buffer.byteLength(text)).toBeLessThanOrEqual(CONNECTION_REPLY_CAP);
  expect(reply.models.length).toBeGreaterThan(0);
  expect(reply.models.length).toBeLessThan(100);
});

describe('authorization URL', () => {
  const good = authorizationUrl({ accountHost: ACCOUNT_HOST, clientId: 'c' }, {
    state: 'abc_-', challenge: 'xyz', redirectUri: 'http://127.0.0.1:4321/assistance/callback',
  });

  test('the one we build passes the host rule', () => {
    expect(checkAuthorizationUrl(good, ACCOUNT_HOST)).toBe(true);
  });

  test.each([
    ['http', good.replace('https:', 'http:')],
    ['an explicit :443', good.replace(ACCOUNT_HOST, `${ACCOUNT_HOST}:443`)],
    ['a user name', good.replace('https://', 'https://me@')],
    ['an empty query', good.replace(/\?.*$/, '?')],
    ['a fragment', `${good}#x`],
    ['a trailing slash', good.replace('/authorize?', '/authorize/?')],
    ['a host in upper case', good.replace(ACCOUNT_HOST, ACCOUNT_HOST.toUpperCase())],
    ['another host', good.replace(ACCOUNT_HOST, 'evil.example')],
    ['a space', good.replace('code', 'co de')],
  ])('refused: %s', (_, url) => {
    expect(checkAuthorizationUrl(url, ACCOUNT_HOST)).toBe(false);
  });
});
