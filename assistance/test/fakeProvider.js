// A stand-in for the provider on a loopback port of its own: sign-in (authorization code with
// PKCE, refresh, revocation), the model list and inference, each able to be slow, cut off,
// oversized, malformed or refusing on cue. It records what reached it and which exchanges the
// caller dropped.
import { createHash, randomBytes } from 'node:crypto';

export const ACCOUNT_HOST = 'accounts.velm.test';
export const CLIENT_ID = 'velm-test-client';

const token = () => randomBytes(24).toString('base64url');

/** @typedef {'ok' | 'refuse' | 'unauthorized' | 'forbidden' | 'malformed' | 'slow' | 'cutoff' | 'oversized'} Cue */

/** @param {{ tls?: { cert: string, key: string } }} [options] */
export function startFakeProvider({ tls } = {}) {
  const codes = new Map();
  const access = new Map();
  const refresh = new Map();
  /** @type {Record<string, Cue>} cue per endpoint name: token, refresh, models, infer, revoke */
  const cues = {};
  const fake = {
    /** The account the next sign-in gives: its subject, e-mail and models (null: no model access). */
    account: { sub: 'author-1', email: 'autrice@example.org', models: [{ id: 'gpt-test', name: 'GPT Test' }] },
    requests: [],
    /** Every token and code handed out, to look for them where they must not be. */
    issued: [],
    revoked: [],
    drops: 0,
    answer: (body) => `OK:${body.model}:${body.input.length}`,
    /** Makes `endpoint` answer by `cue`, for the next `times` calls (then it answers normally). */
    cue(endpoint, cue, times = Infinity) {
      cues[endpoint] = { cue, times };
    },
    /** What the provider's sign-in page does: checks the request and sends the author back with a code. */
    authorize(address) {
      const url = new URL(address);
      const q = url.searchParams;
      if (url.hostname !== ACCOUNT_HOST || q.get('client_id') !== CLIENT_ID || q.get('response_type') !== 'code') throw new Error('bad authorize');
      if (q.get('code_challenge_method') !== 'S256' || !q.get('code_challenge') || !q.get('state')) throw new Error('no PKCE');
      const code = token();
      fake.issued.push(code);
      codes.set(code, { challenge: q.get('code_challenge'), redirectUri: q.get('redirect_uri'), account: fake.account });
      return { callback: `${q.get('redirect_uri')}?code=${code}&state=${q.get('state')}`, code, state: q.get('state') };
    },
    stop: () => server.stop(true),
  };

  const issue = (account) => {
    const a = token();
    const r = token();
    fake.issued.push(a, r);
    access.set(a, account);
    refresh.set(r, account);
    const claims = Buffer.from(JSON.stringify({ sub: account.sub, email: account.email })).toString('base64url');
    return { access_token: a, refresh_token: r, expires_in: 3600, token_type: 'Bearer', id_token: `e30.${claims}.sig` };
  };

  const json = (value, status = 200) => Response.json(value, { status });

  /** Answers by the endpoint's cue, or with `ok()` when it has none. */
  async function cued(name, request, ok) {
    const entry = cues[name] ?? { cue: 'ok', times: Infinity };
    const cue = entry.cue;
    if (--entry.times <= 0) delete cues[name];
    switch (cue) {
      case 'refuse':
        return json({ error: 'invalid_grant' }, 400);
      case 'unauthorized':
        return json({ error: 'invalid_token' }, 401);
      case 'forbidden':
        return json({ error: 'no_access' }, 403);
      case 'malformed':
        return new Response('{"access_token": ', { headers: { 'content-type': 'application/json' } });
      case 'slow':
        // Never answers: the exchange ends only when the caller drops it.
        await new Promise((resolve) => request.signal.addEventListener('abort', resolve, { once: true }));
        fake.drops += 1;
        return new Response(null, { status: 499 });
      case 'cutoff':
        // Promises more than it sends, then closes: the reader sees the connection end early.
        return new Response(new ReadableStream({
          start(c) {
            c.enqueue(new TextEncoder().encode('{"output_text":"partial'));
            c.close();
          },
        }), { headers: { 'content-type': 'application/json', 'content-length': '4096' } });
      case 'oversized': {
        const chunk = new TextEncoder().encode('x'.repeat(1 << 20));
        let sent = 0;
        return new Response(new ReadableStream({
          pull(c) {
            if (sent === 0) c.enqueue(new TextEncoder().encode('{"output_text":"'));
            if (sent++ < 40) c.enqueue(chunk);
            else c.close();
          },
        }), { headers: { 'content-type': 'application/json' } });
      }
      default:
        return ok();
    }
  }

  const bearer = (request) => access.get((request.headers.get('authorization') ?? '').replace(/^Bearer /, ''));

  const server = Bun.serve({
    hostname: '127.0.0.1',
    port: 0,
    idleTimeout: 0,
    tls,
    async fetch(request) {
      const url = new URL(request.url);
      const body = request.method === 'POST' ? await request.text() : '';
      fake.requests.push({ method: request.method, path: url.pathname, headers: Object.fromEntries(request.headers), body });
      const route = `${request.method} ${url.pathname}`;
      if (route === 'POST /oauth/token') {
        const form = new URLSearchParams(body);
        if (form.get('client_id') !== CLIENT_ID) return json({ error: 'invalid_client' }, 401);
        if (form.get('grant_type') === 'authorization_code') {
          return cued('token', request, () => {
            const grant = codes.get(form.get('code'));
            codes.delete(form.get('code'));
            const verifier = form.get('code_verifier') ?? '';
            const challenge = createHash('sha256').update(verifier).digest('base64url');
            if (!grant || grant.challenge !== challenge || grant.redirectUri !== form.get('redirect_uri')) return json({ error: 'invalid_grant' }, 400);
            return json(issue(grant.account));
          });
        }
        if (form.get('grant_type') === 'refresh_token') {
          return cued('refresh', request, () => {
            const account = refresh.get(form.get('refresh_token'));
            if (!account) return json({ error: 'invalid_grant' }, 400);
            refresh.delete(form.get('refresh_token'));
            return json(issue(account));
          });
        }
        return json({ error: 'unsupported_grant_type' }, 400);
      }
      if (route === 'POST /oauth/revoke') {
        return cued('revoke', request, () => {
          const form = new URLSearchParams(body);
          fake.revoked.push(form.get('token'));
          refresh.delete(form.get('token'));
          return new Response(null, { status: 200 });
        });
      }
      if (route === 'GET /v1/models') {
        return cued('models', request, () => {
          const account = bearer(request);
          if (!account) return json({ error: 'invalid_token' }, 401);
          if (!account.models) return json({ error: 'no_model_access' }, 403);
          return json({ data: account.models });
        });
      }
      if (route === 'POST /v1/responses') {
        return cued('infer', request, () => {
          const account = bearer(request);
          if (!account) return json({ error: 'invalid_token' }, 401);
          return json({ output_text: fake.answer(JSON.parse(body)) });
        });
      }
      return json({ error: 'not_found' }, 404);
    },
  });
  fake.origin = `${tls ? 'https' : 'http'}://127.0.0.1:${server.port}`;
  fake.config = { accountHost: ACCOUNT_HOST, authOrigin: fake.origin, apiOrigin: fake.origin, clientId: CLIENT_ID };
  return fake;
}
