// The loopback API the native host calls, and the one route the author's browser calls (the
// sign-in callback). Every native route checks the Host, the capability and the request id; every
// POST also the Origin, the JSON type and the session csrf. Only other local processes could
// reach this port, so these checks are what keep them off the author's account.
import { CONNECTION_FAILED, HOST_INVALID, HOST_UNAVAILABLE, LIMIT, REVOKED, Refusal } from './codes.js';
import { MAX_ANSWER } from './provider.js';
import { constantTimeEqual, hasExactKeys, isModelId, isProfileId, isText, isUuidV4 } from './values.js';

export const MAX_BODY = 524_288;
const INFER_REPLY_CAP = 8_388_608;
const MAX_IN_FLIGHT = 64;
const EARLY_CANCELS = 64;
export const CALLBACK_PATH = '/assistance/callback';

const JSON_TYPE = /^application\/json(;\s*charset=utf-8)?$/i;

/**
 * Serves the API on 127.0.0.1 at a port the system picks.
 * @param {{ capability: string, accounts: import('./accounts.js').Accounts }} options
 */
export function serveAssistance({ capability, accounts }) {
  /** @type {Map<string, AbortController>} */
  const inFlight = new Map();
  const earlyCancels = [];
  let base = '';
  let host = '';

  const routes = {
    'GET /assistance/connection': (request, signal) => accounts.connection(signal).then(json),
    'POST /assistance/connect': async (request, signal, id) => {
      const body = await readBody(request);
      const keys = Object.keys(body ?? {});
      if (!isPlainObject(body) || !keys.every((k) => (k === 'remember' || k === 'newProfile') && body[k] === true)) {
        throw new Refusal(400, HOST_INVALID);
      }
      const url = await accounts.connect({ remember: body.remember === true, newProfile: body.newProfile === true }, id, `${base}${CALLBACK_PATH}`);
      return json(JSON.stringify({ url }));
    },
    'POST /assistance/disconnect': async (request, signal) => {
      const body = await readBody(request);
      if (!hasExactKeys(body, [])) throw new Refusal(400, HOST_INVALID);
      const confirmed = await accounts.disconnect(signal);
      if (!confirmed) throw new Refusal(502, CONNECTION_FAILED);
      return json('{}');
    },
    'POST /assistance/select': async (request, signal) => {
      const body = await readBody(request);
      if (!hasExactKeys(body, ['profileId']) || !isProfileId(body.profileId)) throw new Refusal(400, HOST_INVALID);
      return json(await accounts.select(body.profileId, signal));
    },
    'POST /assistance/infer': async (request, signal) => {
      const body = await readBody(request);
      if (!hasExactKeys(body, ['model', 'instructions', 'input']) || !isModelId(body.model)) throw new Refusal(400, HOST_INVALID);
      if (!isText(body.instructions, 8000) || !isText(body.input, 450_000)) throw new Refusal(400, LIMIT);
      const text = await accounts.infer(body, signal);
      const reply = JSON.stringify({ text });
      if (text.length > MAX_ANSWER || Buffer.byteLength(reply) > INFER_REPLY_CAP) throw new Refusal(502, LIMIT);
      return json(reply);
    },
  };

  async function native(request, url) {
    const route = `${request.method} ${url.pathname}`;
    const cancel = route === 'POST /native/cancel';
    const handler = routes[route];
    if (!handler && !cancel) {
      const known = Object.keys(routes).some((r) => r.endsWith(` ${url.pathname}`));
      throw new Refusal(known ? 405 : 404, HOST_INVALID);
    }
    if (!constantTimeEqual(request.headers.get('x-velm-native-capability') ?? '', capability)) throw new Refusal(403, HOST_INVALID);
    if (url.search !== '') throw new Refusal(400, HOST_INVALID);
    const origin = request.headers.get('origin');
    if (request.method === 'POST') {
      if (origin !== base) throw new Refusal(403, HOST_INVALID);
      if (!JSON_TYPE.test(request.headers.get('content-type') ?? '')) throw new Refusal(415, HOST_INVALID);
    } else {
      if (origin !== null && origin !== base) throw new Refusal(403, HOST_INVALID);
      const length = request.headers.get('content-length');
      if (request.headers.has('transfer-encoding') || (length !== null && length !== '0')) throw new Refusal(400, HOST_INVALID);
    }
    if (cancel) {
      const body = await readBody(request);
      if (!hasExactKeys(body, ['requestId']) || !isUuidV4(body.requestId)) throw new Refusal(400, HOST_INVALID);
      cancelRequest(body.requestId);
      return new Response(null, { status: 204, headers: { 'cache-control': 'no-store' } });
    }
    const id = request.headers.get('x-velm-request-id');
    if (!isUuidV4(id)) throw new Refusal(400, HOST_INVALID);
    if (request.method === 'POST' && !constantTimeEqual(request.headers.get('x-velm-assistance') ?? '', accounts.csrf)) {
      throw new Refusal(403, HOST_INVALID);
    }
    const early = earlyCancels.indexOf(id);
    if (early !== -1) {
      earlyCancels.splice(early, 1);
      throw new Refusal(409, REVOKED);
    }
    if (inFlight.has(id) || inFlight.size >= MAX_IN_FLIGHT) throw new Refusal(409, HOST_UNAVAILABLE);
    const controller = new AbortController();
    inFlight.set(id, controller);
    // A host that gives up on the exchange drops the connection: stop the work behind it too.
    const signal = AbortSignal.any([controller.signal, request.signal]);
    try {
      return await raceAbort(handler(request, signal, id), signal);
    } finally {
      inFlight.delete(id);
    }
  }

  function cancelRequest(id) {
    const running = inFlight.get(id);
    if (running) running.abort();
    if (accounts.cancel(id) || running) return;
    // The cancel overtook its request (they travel on separate connections): refuse it on arrival.
    if (!earlyCancels.includes(id)) {
      if (earlyCancels.length === EARLY_CANCELS) earlyCancels.shift();
      earlyCancels.push(id);
    }
  }

  async function callback(url) {
    const params = url.searchParams;
    try {
      await accounts.callback({ state: params.get('state'), code: params.get('code'), error: params.get('error') });
      return page(200, true);
    } catch (e) {
      return page(e instanceof Refusal && e.status < 500 ? e.status : 502, false);
    }
  }

  const server = Bun.serve({
    hostname: '127.0.0.1',
    port: 0,
    maxRequestBodySize: MAX_BODY,
    // Inference may take minutes; the native host bounds the whole exchange itself.
    idleTimeout: 0,
    development: false,
    async fetch(request) {
      try {
        // Only our own address: a name that resolves here (DNS rebinding) is not us.
        if (request.headers.get('host') !== host) throw new Refusal(421, HOST_INVALID);
        const url = new URL(request.url);
        if (url.pathname === CALLBACK_PATH && request.method === 'GET') return await callback(url);
        return await native(request, url);
      } catch (e) {
        const refusal = e instanceof Refusal ? e : new Refusal(500, HOST_UNAVAILABLE);
        return new Response(JSON.stringify({ error: refusal.code }), {
          status: refusal.status,
          headers: { 'content-type': 'application/json', 'cache-control': 'no-store' },
        });
      }
    },
    error() {
      return new Response(null, { status: 500 });
    },
  });
  base = `http://127.0.0.1:${server.port}`;
  host = `127.0.0.1:${server.port}`;
  return server;
}

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function json(text) {
  return new Response(text, { status: 200, headers: { 'content-type': 'application/json', 'cache-control': 'no-store' } });
}

/** The request body as strict UTF-8 JSON; Bun has already refused one over the cap unread. */
async function readBody(request) {
  let bytes;
  try {
    bytes = await request.bytes();
  } catch {
    throw new Refusal(400, HOST_INVALID);
  }
  if (bytes.byteLength > MAX_BODY) throw new Refusal(413, LIMIT);
  try {
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    throw new Refusal(400, HOST_INVALID);
  }
}

function raceAbort(promise, signal) {
  if (signal.aborted) return Promise.reject(new Refusal(409, REVOKED));
  return new Promise((resolve, reject) => {
    const stop = () => reject(new Refusal(409, REVOKED));
    signal.addEventListener('abort', stop, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}

// The page the browser lands on after the provider: fixed text, nothing from the address.
const PAGE_TEXT = {
  true: ['Connexion terminée', 'Vous pouvez revenir à l’atelier Velm et fermer cette page.', 'Signed in: you can return to Velm and close this page.'],
  false: ['Connexion interrompue', 'Revenez à l’atelier Velm pour réessayer.', 'Sign-in did not complete: return to Velm to try again.'],
};

function page(status, ok) {
  const [title, fr, en] = PAGE_TEXT[ok];
  const html = `<!doctype html><html lang="fr"><meta charset="utf-8"><title>Velm — ${title}</title><h1>${title}</h1><p>${fr}</p><p lang="en">${en}</p></html>`;
  return new Response(html, {
    status,
    headers: {
      'content-type': 'text/html; charset=utf-8',
      'cache-control': 'no-store',
      'content-security-policy': "default-src 'none'; frame-ancestors 'none'",
      'referrer-policy': 'no-referrer',
      'x-content-type-options': 'nosniff',
    },
  });
}
