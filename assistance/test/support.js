// Starting the program as the native host does, and speaking its API with the host's headers.
import { randomBytes, randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bundle } from '../build.mjs';

/** Bundles the program with `provider` as its build constant into a folder of its own. */
export async function buildProgram(provider) {
  const folder = mkdtempSync(join(tmpdir(), 'velm-assistance-build-'));
  const script = await bundle(folder, provider);
  return { script, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

export const startLine = (fields = {}) =>
  `${JSON.stringify({
    version: 1,
    capability: randomBytes(32).toString('hex'),
    hostId: `urn:uuid:${randomUUID()}`,
    storageDirectory: fields.storageDirectory,
    ...fields,
  })}\n`;

/** Waits for `predicate` to hold, checking every few milliseconds until `ms` have passed. */
export async function until(predicate, ms = 5000) {
  const deadline = performance.now() + ms;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (performance.now() > deadline) throw new Error('condition not reached in time');
    await Bun.sleep(5);
  }
}

/**
 * Spawns the program with the native host's arguments and writes `line` (a start line by default).
 * `ready` resolves to the port of the Ready line, or null when the output ends without one.
 */
export function spawnProgram(script, { line, env = process.env, storageDirectory, closeInput = false } = {}) {
  const storage = storageDirectory ?? mkdtempSync(join(tmpdir(), 'velm-assistance-storage-'));
  const text = line ?? startLine({ storageDirectory: storage });
  const capability = line === undefined ? JSON.parse(text).capability : null;
  const child = Bun.spawn([process.execPath, '--no-env-file', '--no-install', script], {
    stdin: 'pipe',
    stdout: 'pipe',
    stderr: 'pipe',
    env,
  });
  child.stdin.write(text);
  child.stdin.flush();
  if (closeInput) child.stdin.end();
  const output = { stdout: '', stderr: '' };
  let firstLine;
  const ready = new Promise((resolve) => (firstLine = resolve));
  const drain = async (stream, key) => {
    const decoder = new TextDecoder();
    for await (const chunk of stream) {
      output[key] += decoder.decode(chunk, { stream: true });
      if (key === 'stdout' && output.stdout.includes('\n')) firstLine(JSON.parse(output.stdout.split('\n')[0]).port);
    }
    // The output ended without a line: no Ready.
    if (key === 'stdout') firstLine(null);
  };
  const stdoutDone = drain(child.stdout, 'stdout');
  const stderrDone = drain(child.stderr, 'stderr');
  return {
    child,
    storage,
    capability,
    output,
    ready,
    /** Closes standard input, as the native host's stop does, and resolves once the program ended. */
    async stop() {
      child.stdin.end();
      await child.exited;
      await Promise.all([stdoutDone, stderrDone]);
    },
    kill() {
      child.kill();
      if (!storageDirectory) rmSync(storage, { recursive: true, force: true });
    },
  };
}

/** A client with the native host's headers; each call takes overrides (null drops a header). */
export function hostClient(port, capability) {
  const base = `http://127.0.0.1:${port}`;
  const client = {
    base,
    csrf: null,
    async request(method, path, { body, headers = {}, signal, requestId = randomUUID() } = {}) {
      const all = {
        accept: 'application/json',
        'x-velm-native-capability': capability,
        'x-velm-request-id': requestId,
        ...(method === 'POST'
          ? { origin: base, 'content-type': 'application/json', 'x-velm-assistance': client.csrf ?? '' }
          : {}),
        ...headers,
      };
      for (const [k, v] of Object.entries(all)) if (v === null) delete all[k];
      const response = await fetch(`${base}${path}`, { method, headers: all, body, signal, redirect: 'manual' });
      const text = await response.text();
      return { status: response.status, type: response.headers.get('content-type'), text, json: () => JSON.parse(text) };
    },
    /** GET the connection and keep its csrf. */
    async connection() {
      const reply = await client.request('GET', '/assistance/connection');
      if (reply.status === 200) client.csrf = reply.json().csrf;
      return reply;
    },
    post: (action, value, options) => client.request('POST', `/assistance/${action}`, { body: JSON.stringify(value), ...options }),
    cancel: (requestId) =>
      client.request('POST', '/native/cancel', { body: JSON.stringify({ requestId }), headers: { 'x-velm-request-id': null, 'x-velm-assistance': null } }),
  };
  return client;
}

/** Runs a whole sign-in against the fake: connect, the provider's page, the browser's return. */
export async function signIn(client, fake, body = {}) {
  if (!client.csrf) await client.connection();
  const connect = await client.post('connect', body);
  if (connect.status !== 200) return { connect };
  const { callback } = fake.authorize(connect.json().url);
  const landing = await fetch(callback);
  await landing.text();
  return { connect, landing, callback };
}
