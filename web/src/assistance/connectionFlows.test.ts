import { describe, expect, it } from 'vitest';
import type { Writer } from '../model';
import { AssistanceConnectionFlows } from './connectionFlows';
import { AssistanceHostClient, NativeAssistanceHostClient, type AssistanceInvoke } from './hostClient';

const CONNECTED = { phase: 'connected', csrf: 'tok_1', account: 'ada@example.org', models: [{ id: 'm-1', name: 'One' }] };
const DISCONNECTED = { ...CONNECTED, phase: 'disconnected', models: [] };

/** A page scope with an address, a history and window events, as the flows read them. */
function pageScope(hash = '') {
  const listeners = new Map<string, () => void>();
  const scope = {
    location: { hash, pathname: '/', search: '' },
    history: { state: null, replaceState: (_: unknown, __: string, url: string) => (scope.location.hash = url.includes('#') ? url : '') },
    document: { visibilityState: 'visible', addEventListener: (name: string, listener: () => void) => listeners.set(name, listener), removeEventListener: () => {} },
    addEventListener: (name: string, listener: () => void) => listeners.set(name, listener),
    removeEventListener: () => {},
    fire: (name: string) => listeners.get(name)?.(),
  };
  return scope;
}

const savedWriter = { settle: async () => {}, state: 'saved' } as unknown as Writer;

/** Waits until `test` holds, one turn of the event loop at a time, for at most 200 turns. */
async function until(test: () => boolean) {
  for (let turn = 0; turn < 200 && !test(); turn += 1) await new Promise((resolve) => setImmediate(resolve));
  expect(test()).toBe(true);
}

const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

function webFlows(replies: Record<string, () => Response>, hash = '') {
  const paths: string[] = [];
  let flows!: AssistanceConnectionFlows;
  const client = new AssistanceHostClient({
    fetch: async (path) => {
      paths.push(path);
      return (replies[path] ?? (() => new Response(null, { status: 404 })))();
    },
    onInferenceFailure: () => flows.inferenceFailed(),
  });
  flows = new AssistanceConnectionFlows({ client, packaged: false, writer: () => savedWriter, navigate: () => {} });
  const scope = pageScope(hash);
  flows.mount(scope as unknown as Window);
  return { flows, paths, scope };
}

describe('AssistanceConnectionFlows', () => {
  it('reads the first connection: 503 absent without failure, 500 failed, an invalid reply failed', async () => {
    const table: Array<[() => Response, boolean]> = [
      [() => new Response(null, { status: 503 }), false],
      [() => new Response(null, { status: 500 }), true],
      [() => json({ ...CONNECTED, csrf: 'tok 1' }), true],
    ];
    for (const [reply, failed] of table) {
      const { flows, paths } = webFlows({ '/assistance/connection': reply });
      await until(() => paths.length === 1 && (flows.connection.failed || flows.connection.phase === undefined));
      await new Promise((resolve) => setImmediate(resolve));
      expect([flows.connection.failed, flows.connection.phase, flows.connector]).toEqual([failed, undefined, undefined]);
    }
  });

  it('coming back from the provider still disconnected is a failure, and the fragment goes', async () => {
    const { flows, scope } = webFlows({ '/assistance/connection': () => json(DISCONNECTED) }, '#assistance');
    expect(scope.location.hash).toBe('');
    await until(() => flows.connection.phase === 'disconnected');
    expect(flows.connection.failed).toBe(true);
  });

  it('reads the connection again after a failed inference, with a new connector', async () => {
    const { flows, paths } = webFlows({
      '/assistance/connection': () => json(CONNECTED),
      '/assistance/infer': () => new Response(null, { status: 502 }),
    });
    await until(() => flows.connector !== undefined);
    const first = flows.connector!;
    expect(await first.complete('m-1', 'i', 'x', new AbortController().signal).catch((error: Error) => error.message)).toBe(
      'VELM_ASSISTANCE_HOST_UNAVAILABLE',
    );
    await until(() => flows.connector !== undefined && flows.connector !== first);
    expect(paths.filter((path) => path === '/assistance/connection')).toHaveLength(2);
    expect(flows.connection.failed).toBe(false);
  });

  it('in the packaged build, a failed sign-out leaves removal unconfirmed until a retry finds the account gone', async () => {
    let phase = CONNECTED;
    let disconnects = 0;
    const invoke: AssistanceInvoke = async (command, args) => {
      if (command !== 'assistance_request') return null;
      if (args.action === 'disconnect') {
        disconnects += 1;
        throw 'VELM_ASSISTANCE_HOST_UNAVAILABLE';
      }
      return { status: 200, contentType: 'application/json', body: JSON.stringify(phase) };
    };
    let flows!: AssistanceConnectionFlows;
    const client = new NativeAssistanceHostClient({ invoke, onInferenceFailure: () => flows.inferenceFailed() });
    flows = new AssistanceConnectionFlows({ client, packaged: true, writer: () => savedWriter, navigate: () => {} });
    flows.mount(pageScope() as unknown as Window);
    await until(() => flows.connector !== undefined);

    flows.connection.disconnect();
    await until(() => disconnects === 1 && !flows.connection.busy);
    expect([flows.connection.failed, flows.connection.revocationUnconfirmed, flows.connector]).toEqual([true, true, undefined]);

    // Still connected: the removal stays unconfirmed and no connector comes back.
    flows.connection.retry!();
    await until(() => !flows.connection.busy);
    expect([flows.connection.failed, flows.connection.revocationUnconfirmed, flows.connector]).toEqual([true, true, undefined]);

    phase = DISCONNECTED;
    flows.connection.retry!();
    await until(() => !flows.connection.busy);
    expect([flows.connection.failed, flows.connection.revocationUnconfirmed, flows.connection.phase]).toEqual([false, false, 'disconnected']);
  });

  it('refreshes on focus while authorizing in the packaged build', async () => {
    let phase: object = { ...DISCONNECTED, phase: 'authorizing' };
    let reads = 0;
    const invoke: AssistanceInvoke = async () => {
      reads += 1;
      return { status: 200, contentType: 'application/json', body: JSON.stringify(phase) };
    };
    const flows = new AssistanceConnectionFlows({ client: new NativeAssistanceHostClient({ invoke }), packaged: true, writer: () => savedWriter, navigate: () => {} });
    const scope = pageScope();
    flows.mount(scope as unknown as Window);
    await until(() => flows.connection.phase === 'authorizing');
    phase = CONNECTED;
    scope.fire('focus');
    await until(() => flows.connector !== undefined);
    expect(reads).toBe(2);
    // Connected, a focus reads nothing more.
    scope.fire('focus');
    await new Promise((resolve) => setImmediate(resolve));
    expect(reads).toBe(2);
  });
});
