import { describe, expect, it } from 'vitest';
import {
  AUTHORIZATION_URL,
  AssistanceHostClient,
  NativeAssistanceHostClient,
  PROPOSAL_INSTRUCTIONS,
  type AssistanceFetch,
  type AssistanceInvoke,
} from './hostClient';
import type { AssistanceRequest } from './AssistanceExchange';

const CONNECTED = {
  phase: 'connected',
  csrf: 'tok_1',
  account: 'ada@example.org',
  models: [
    { id: 'm-1', name: 'Model one' },
    { id: 'm-2', name: 'Model two' },
  ],
};

interface Call {
  path: string;
  init: RequestInit;
  extra?: { recover?: boolean };
}

/** A fetch answering from `routes` with real responses; a route may be a function of the call. */
function fakeFetch(routes: Record<string, (call: Call) => Response | Promise<Response>>) {
  const calls: Call[] = [];
  const fetch: AssistanceFetch = async (path, init, extra) => {
    const call = { path, init, extra };
    calls.push(call);
    const route = routes[path];
    if (!route) return new Response(null, { status: 404 });
    return route(call);
  };
  return { fetch, calls };
}

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json; charset=utf-8' } });

/** A body of exactly `bytes` bytes, handed over in pieces as a network would. */
function streamOf(bytes: number, piece = 1 << 20): ReadableStream<Uint8Array> {
  let left = bytes;
  return new ReadableStream({
    pull(controller) {
      if (left === 0) return controller.close();
      const size = Math.min(piece, left);
      left -= size;
      controller.enqueue(new Uint8Array(size).fill(0x20));
    },
  });
}

async function codeOf(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
    return 'ok';
  } catch (error) {
    return (error as Error).message;
  }
}

const signal = () => new AbortController().signal;

async function connected(extra: Record<string, (call: Call) => Response | Promise<Response>> = {}, onInferenceFailure?: () => void) {
  const fake = fakeFetch({ '/assistance/connection': () => json(CONNECTED), ...extra });
  const client = new AssistanceHostClient({ fetch: fake.fetch, onInferenceFailure });
  await client.connection(signal());
  return { client, ...fake };
}

describe('AssistanceHostClient connection', () => {
  const cases: Array<[string, unknown, string]> = [
    ['a connected reply', CONNECTED, 'ok'],
    ['not offered', { available: false }, 'absent'],
    ['an extra key', { ...CONNECTED, extra: 1 }, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['a csrf with a space', { ...CONNECTED, csrf: 'tok 1' }, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['101 models', { ...CONNECTED, models: Array.from({ length: 101 }, (_, i) => ({ id: `m${i}`, name: `M${i}` })) }, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['100 models', { ...CONNECTED, models: Array.from({ length: 100 }, (_, i) => ({ id: `m${i}`, name: `M${i}` })) }, 'ok'],
    ['a repeated model id', { ...CONNECTED, models: [{ id: 'm', name: 'A' }, { id: 'm', name: 'B' }] }, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['profileId without profiles', { ...CONNECTED, profileId: 'p1' }, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['profileId not among the profiles', { ...CONNECTED, profiles: [{ id: 'p1', label: 'A', phase: 'connected' }], profileId: 'p2' }, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['profiles with their profileId', { ...CONNECTED, profiles: [{ id: 'p1', label: 'A', phase: 'connected' }], profileId: 'p1', retention: 'remembered' }, 'ok'],
    ['an unknown phase', { ...CONNECTED, phase: 'open' }, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['a control character in the account', { ...CONNECTED, account: 'ada\u0007' }, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['an unknown retention', { ...CONNECTED, retention: 'forever' }, 'VELM_ASSISTANCE_HOST_INVALID'],
    ['a missing csrf', { phase: 'connected', account: 'a', models: [] }, 'VELM_ASSISTANCE_HOST_INVALID'],
  ];
  it.each(cases)('%s', async (_, reply, expected) => {
    const client = new AssistanceHostClient({ fetch: fakeFetch({ '/assistance/connection': () => json(reply) }).fetch });
    const outcome = await client.connection(signal()).then(
      (metadata) => (metadata === null ? 'absent' : 'ok'),
      (error: Error) => error.message,
    );
    expect(outcome).toBe(expected);
    expect(client.connector() !== undefined).toBe(expected === 'ok');
  });

  it('reads statuses: 404 and 503 absent, 500 a failure; a wrong type or bad UTF-8 invalid', async () => {
    const table: Array<[() => Response, string]> = [
      [() => new Response('gone', { status: 404 }), 'absent'],
      [() => new Response(null, { status: 503 }), 'absent'],
      [() => new Response(null, { status: 500 }), 'VELM_ASSISTANCE_HOST_UNAVAILABLE'],
      [() => new Response(JSON.stringify(CONNECTED), { headers: { 'Content-Type': 'text/plain' } }), 'VELM_ASSISTANCE_HOST_INVALID'],
      [() => new Response(new Uint8Array([0x7b, 0xff, 0x7d]), { headers: { 'Content-Type': 'application/json' } }), 'VELM_ASSISTANCE_HOST_INVALID'],
      [() => new Response('{', { headers: { 'Content-Type': 'Application/JSON;charset=utf-8' } }), 'VELM_ASSISTANCE_HOST_INVALID'],
      [() => new Response(streamOf(65_537), { headers: { 'Content-Type': 'application/json' } }), 'VELM_ASSISTANCE_LIMIT'],
    ];
    for (const [reply, expected] of table) {
      const client = new AssistanceHostClient({ fetch: fakeFetch({ '/assistance/connection': reply }).fetch });
      const outcome = await client.connection(signal()).then((metadata) => (metadata === null ? 'absent' : 'ok'), (error: Error) => error.message);
      expect(outcome).toBe(expected);
    }
  });

  it('builds the GET and POST requests as the host expects them', async () => {
    const { client, calls } = await connected({ '/assistance/disconnect': () => new Response(null, { status: 204 }) });
    await client.connection(signal(), true);
    await client.connection(signal());
    await client.disconnect(signal());
    const [first, recovered, , disconnect] = calls;
    expect(first.init).toMatchObject({ method: 'GET', mode: 'same-origin', credentials: 'omit', redirect: 'error', cache: 'no-store', referrerPolicy: 'no-referrer' });
    expect(first.init.headers).toEqual({ Accept: 'application/json' });
    expect(first.extra).toBeUndefined();
    expect(recovered.extra).toEqual({ recover: true });
    expect(disconnect.init.method).toBe('POST');
    expect(disconnect.init.headers).toEqual({ Accept: 'application/json', 'Content-Type': 'application/json', 'x-velm-assistance': 'tok_1' });
    expect(disconnect.init.body).toBe('{}');
    // The csrf went with the disconnect: nothing more can be posted before the next connection.
    expect(await codeOf(client.disconnect(signal()))).toBe('VELM_ASSISTANCE_HOST_UNAVAILABLE');
  });

  it('lets only the latest operation win and aborts what runs', async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let first = true;
    const fake = fakeFetch({
      '/assistance/connection': async () => {
        if (first) {
          first = false;
          await held;
        }
        return json(CONNECTED);
      },
    });
    const client = new AssistanceHostClient({ fetch: fake.fetch });
    const older = client.connection(signal());
    const newer = client.connection(signal());
    release();
    expect(await codeOf(older)).toBe('VELM_ASSISTANCE_REVOKED');
    expect(await codeOf(newer)).toBe('ok');
    const controller = new AbortController();
    controller.abort();
    expect(await codeOf(client.connection(controller.signal))).toBe('VELM_ASSISTANCE_REVOKED');
  });
});

describe('AssistanceHostClient connect and select', () => {
  const urls: Array<[string, string]> = [
    [AUTHORIZATION_URL + '?state=abc', 'ok'],
    ['http://auth.openai.com/api/accounts/authorize?x', 'VELM_ASSISTANCE_HOST_INVALID'],
    ['https://auth.openai.com:8443/api/accounts/authorize?x', 'VELM_ASSISTANCE_HOST_INVALID'],
    ['https://user@auth.openai.com/api/accounts/authorize?x', 'VELM_ASSISTANCE_HOST_INVALID'],
    ['https://evil.example/api/accounts/authorize?x', 'VELM_ASSISTANCE_HOST_INVALID'],
    ['https://auth.openai.com/api/accounts/authorize?x#', 'VELM_ASSISTANCE_HOST_INVALID'],
    ['https://auth.openai.com/other?x', 'VELM_ASSISTANCE_HOST_INVALID'],
  ];
  it.each(urls)('connect answering %s', async (url, expected) => {
    const { client, calls } = await connected({ '/assistance/connect': () => json({ url }) });
    expect(await codeOf(client.connect(signal(), true, true))).toBe(expected);
    expect(calls[1].init.body).toBe('{"remember":true,"newProfile":true}');
  });

  it('sends an empty connect body unless asked, and selects only a listed profile', async () => {
    const profiles = { ...CONNECTED, profiles: [{ id: 'p1', label: 'Ada', phase: 'connected' }] };
    const fake = fakeFetch({
      '/assistance/connection': () => json(profiles),
      '/assistance/connect': () => json({ url: AUTHORIZATION_URL }),
      '/assistance/select': () => new Response(null, { status: 204 }),
    });
    const client = new AssistanceHostClient({ fetch: fake.fetch });
    await client.connection(signal());
    expect(await codeOf(client.selectProfile('p2', signal()))).toBe('VELM_ASSISTANCE_HOST_INVALID');
    expect(await codeOf(client.selectProfile('p1', signal()))).toBe('ok');
    expect(fake.calls.at(-1)!.init.body).toBe('{"profileId":"p1"}');
    await client.connection(signal());
    expect(await client.connect(signal())).toBe(AUTHORIZATION_URL);
    expect(fake.calls.at(-1)!.init.body).toBe('{}');
  });
});

describe('AssistanceHostClient infer', () => {
  it('refuses an oversized reply, invalidates itself and reports the failure', async () => {
    let failures = 0;
    const { client } = await connected(
      { '/assistance/infer': () => new Response(streamOf(8_388_609), { headers: { 'Content-Type': 'application/json' } }) },
      () => (failures += 1),
    );
    const connector = client.connector()!;
    const generation = client.generation;
    expect(await codeOf(connector.complete('m-1', 'i', 'x', signal()))).toBe('VELM_ASSISTANCE_LIMIT');
    expect(failures).toBe(1);
    expect(client.generation).toBe(generation + 1);
    expect(client.connector()).toBeUndefined();
    // The old connector belongs to a generation gone.
    expect(await codeOf(connector.complete('m-1', 'i', 'x', signal()))).toBe('VELM_ASSISTANCE_REVOKED');
  });

  it('refuses oversized input before any request', async () => {
    const { client, calls } = await connected({ '/assistance/infer': () => json({ text: 'OK' }) });
    const connector = client.connector()!;
    const before = calls.length;
    const table: Array<[string, string, string]> = [
      ['450,001 units of input', 'i', 'x'.repeat(450_001)],
      // 449,000 units of two UTF-8 bytes each: the input is in its limit, the body is not.
      ['a body over 524,288 bytes', 'i', 'é'.repeat(262_200)],
      ['8,001 units of instructions', 'i'.repeat(8_001), 'x'],
    ];
    for (const [, instructions, input] of table) {
      expect(await codeOf(connector.complete('m-1', instructions, input, signal()))).toBe('VELM_ASSISTANCE_LIMIT');
    }
    expect(calls.length).toBe(before);
    expect(await codeOf(connector.complete('m-9', 'i', 'x', signal()))).toBe('VELM_ASSISTANCE_MODEL_UNAVAILABLE');
    expect(await connector.complete('m-1', 'i', 'x', signal())).toBe('OK');
  });

  it('checks the connection on exactly "OK"', async () => {
    for (const [text, expected] of [
      ['OK', 'ok'],
      ['OK ', 'VELM_ASSISTANCE_CONNECTION_FAILED'],
      ['ok', 'VELM_ASSISTANCE_CONNECTION_FAILED'],
    ]) {
      const { client, calls } = await connected({ '/assistance/infer': () => json({ text }) });
      expect(await codeOf(client.connector()!.verifyConnection('m-1', signal()))).toBe(expected);
      const sent = JSON.parse(calls.at(-1)!.init.body as string);
      expect(sent).toEqual({ model: 'm-1', instructions: expect.stringContaining('Return exactly OK'), input: 'Réponds uniquement OK' });
    }
  });

  it('proposes with the fixed instructions and the request in order, and parses the answer', async () => {
    const request: AssistanceRequest = {
      id: 'req-1',
      task: 'language',
      language: 'fr',
      instruction: 'Relis.',
      parts: [
        { id: 's1', kind: 'scene', title: 'Nuit', chapter: 'I', text: 'Le chat.', writable: true },
        { id: 'r2', kind: 'character', title: 'Chat', text: 'Gris.', writable: false },
      ],
      previousInstruction: 'Avant.',
      previousResponse: { requestId: 'req-0', observations: [], edits: [{ partId: 's1', from: 0, to: 2, replacement: 'Un' }] },
    };
    const answers = ['{"requestId":"req-1","observations":[],"edits":[]}', 'not json', 'x'.repeat(1_600_001)];
    const outcomes: unknown[] = [];
    for (const text of answers) {
      const { client, calls } = await connected({ '/assistance/infer': () => json({ text }) });
      outcomes.push(await client.connector()!.propose(request, 'm-2', signal()).catch((error: Error) => error.message));
      const sent = JSON.parse(calls.at(-1)!.init.body as string);
      expect(sent.instructions).toBe(PROPOSAL_INSTRUCTIONS);
      expect(Object.keys(JSON.parse(sent.input))).toEqual(['requestId', 'task', 'language', 'instruction', 'previousInstruction', 'previousResponse', 'parts']);
      expect(JSON.parse(sent.input).parts[1]).toEqual({ id: 'r2', kind: 'character', title: 'Chat', text: 'Gris.', writable: false });
    }
    // The reply itself refuses an answer over 1,600,000 units.
    expect(outcomes).toEqual([{ requestId: 'req-1', observations: [], edits: [] }, 'VELM_INVALID_PROPOSAL', 'VELM_ASSISTANCE_HOST_INVALID']);
  });
});

// --- the packaged build -------------------------------------------------------------------------

interface Invocation {
  command: string;
  args: Record<string, unknown>;
}

/** A bridge answering `assistance_request` per action from `answers`; the others answer null. */
function fakeBridge(answers: Partial<Record<string, (args: Record<string, unknown>) => unknown>>) {
  const calls: Invocation[] = [];
  const invoke: AssistanceInvoke = async (command, args) => {
    calls.push({ command, args });
    if (command !== 'assistance_request') return null;
    const answer = answers[args.action as string];
    if (!answer) throw 'VELM_ASSISTANCE_HOST_UNAVAILABLE';
    return answer(args);
  };
  return { invoke, calls };
}

const reply = (body: unknown, status = 200, contentType: string | null = 'application/json') => ({
  status,
  contentType,
  body: typeof body === 'string' ? body : JSON.stringify(body),
});

describe('NativeAssistanceHostClient', () => {
  it('answers an absent connection without a bridge and sends nothing', async () => {
    const client = new NativeAssistanceHostClient({});
    expect(await client.connection(signal())).toBeNull();
    expect(await codeOf(client.connect(signal()))).toBe('VELM_ASSISTANCE_HOST_UNAVAILABLE');
  });

  it('carries the connection and reads the host answers', async () => {
    const table: Array<[unknown, string]> = [
      [reply(CONNECTED), 'ok'],
      [reply(CONNECTED, 200, 'application/json; charset=UTF-8'), 'ok'],
      [reply({ available: false }), 'absent'],
      [reply('', 503, null), 'absent'],
      [reply('', 500, null), 'VELM_ASSISTANCE_HOST_UNAVAILABLE'],
      [reply('oops', 500, null), 'VELM_ASSISTANCE_HOST_INVALID'],
      [reply(CONNECTED, 200, null), 'VELM_ASSISTANCE_HOST_INVALID'],
      [reply(CONNECTED, 200, 'application/json; charset=latin1'), 'VELM_ASSISTANCE_HOST_INVALID'],
      [reply('x', 204, 'application/json'), 'VELM_ASSISTANCE_HOST_INVALID'],
      [{ ...reply(CONNECTED), extra: 1 }, 'VELM_ASSISTANCE_HOST_INVALID'],
      [{ ...reply(CONNECTED), status: 200.5 }, 'VELM_ASSISTANCE_HOST_INVALID'],
      [reply('x'.repeat(65_537)), 'VELM_ASSISTANCE_HOST_INVALID'],
    ];
    for (const [answer, expected] of table) {
      const bridge = fakeBridge({ connection: () => answer });
      const client = new NativeAssistanceHostClient({ invoke: bridge.invoke });
      const outcome = await client.connection(signal(), true).then((metadata) => (metadata === null ? 'absent' : 'ok'), (error: Error) => error.message);
      expect([answer, outcome]).toEqual([answer, expected]);
      const [call] = bridge.calls;
      expect(call.command).toBe('assistance_request');
      expect(call.args).toEqual({ requestId: expect.stringMatching(/^[0-9a-f-]{36}$/), action: 'connection', recover: true });
    }
  });

  it('sends POST actions with the csrf and body, and reports a refused command as unavailable', async () => {
    const bridge = fakeBridge({ connection: () => reply(CONNECTED), infer: () => reply({ text: 'OK' }) });
    const client = new NativeAssistanceHostClient({ invoke: bridge.invoke });
    await client.connection(signal());
    await client.connector()!.verifyConnection('m-1', signal());
    const infer = bridge.calls.at(-1)!;
    expect(infer.args).toMatchObject({ action: 'infer', csrf: 'tok_1' });
    expect(JSON.parse(infer.args.body as string).model).toBe('m-1');
    expect(await codeOf(client.disconnect(signal()))).toBe('VELM_ASSISTANCE_HOST_UNAVAILABLE');
  });

  it('cancels an aborted inference on the host', async () => {
    let entered = () => {};
    const reached = new Promise<void>((resolve) => (entered = resolve));
    const bridge = fakeBridge({ connection: () => reply(CONNECTED), infer: () => (entered(), new Promise(() => {})) });
    const client = new NativeAssistanceHostClient({ invoke: bridge.invoke });
    await client.connection(signal());
    const controller = new AbortController();
    const call = client.connector()!.complete('m-1', 'i', 'x', controller.signal);
    await reached;
    controller.abort();
    expect(await codeOf(call)).toBe('VELM_ASSISTANCE_REVOKED');
    const requestId = bridge.calls.find((entry) => entry.args.action === 'infer')!.args.requestId;
    expect(bridge.calls.filter((entry) => entry.command === 'assistance_cancel')).toEqual([{ command: 'assistance_cancel', args: { requestId } }]);
  });

  it('signs in: the fixed URL, then the host opens it', async () => {
    const bridge = fakeBridge({ connection: () => reply(CONNECTED), connect: () => reply({ url: AUTHORIZATION_URL }) });
    const client = new NativeAssistanceHostClient({ invoke: bridge.invoke });
    await client.connection(signal());
    expect(await client.connect(signal(), true)).toBeUndefined();
    const connect = bridge.calls.find((entry) => entry.args.action === 'connect')!;
    expect(connect.args.body).toBe('{"remember":true}');
    expect(bridge.calls.at(-1)).toEqual({ command: 'assistance_open_authorization', args: { requestId: connect.args.requestId } });
  });

  it('refuses another URL and cancels the attempt', async () => {
    const bridge = fakeBridge({ connection: () => reply(CONNECTED), connect: () => reply({ url: AUTHORIZATION_URL + '?x=1' }) });
    const client = new NativeAssistanceHostClient({ invoke: bridge.invoke });
    await client.connection(signal());
    expect(await codeOf(client.connect(signal()))).toBe('VELM_ASSISTANCE_HOST_UNAVAILABLE');
    expect(bridge.calls.map((entry) => entry.command)).toEqual(['assistance_request', 'assistance_request', 'assistance_cancel']);
  });

  it('sends one assistance_cancel for a sign-in aborted after connect, and allows one attempt at a time', async () => {
    let entered = () => {};
    const reached = new Promise<void>((resolve) => (entered = resolve));
    const bridge = fakeBridge({ connection: () => reply(CONNECTED), connect: () => (entered(), new Promise(() => {})) });
    const client = new NativeAssistanceHostClient({ invoke: bridge.invoke });
    await client.connection(signal());
    const controller = new AbortController();
    const signIn = client.connect(controller.signal);
    await reached;
    expect(await codeOf(client.connect(signal()))).toBe('VELM_ASSISTANCE_HOST_UNAVAILABLE');
    controller.abort();
    expect(await codeOf(signIn)).toBe('VELM_ASSISTANCE_HOST_UNAVAILABLE');
    const requestId = bridge.calls.find((entry) => entry.args.action === 'connect')!.args.requestId;
    expect(bridge.calls.filter((entry) => entry.command === 'assistance_cancel')).toEqual([{ command: 'assistance_cancel', args: { requestId } }]);
    expect(bridge.calls.some((entry) => entry.command === 'assistance_open_authorization')).toBe(false);
  });
});
