// The one adapter that speaks to the provider: its sign-in service (authorization code with PKCE,
// refresh, revocation) and its model service (model list, one-shot inference). Origins come from
// the build, never from the environment; no call goes through a proxy or trusts an added root.
import { isLabel, isModelId, isText } from './values.js';

/**
 * @typedef {{ accountHost: string, authOrigin: string, apiOrigin: string, clientId: string }} ProviderConfig
 * @typedef {{ access: string, refresh: string, expiresAt: number, sub: string, label: string }} Tokens
 */

export const AUTHORIZE_PATH = '/api/accounts/authorize';
const TOKEN_PATH = '/oauth/token';
const REVOKE_PATH = '/oauth/revoke';
const MODELS_PATH = '/v1/models';
const RESPONSES_PATH = '/v1/responses';
const SCOPE = 'openid profile email offline_access';

const SMALL_REPLY = 1_048_576;
const INFER_REPLY = 16_777_216;
const MAX_MODELS = 100;
export const MAX_ANSWER = 1_600_000;
const SIGN_IN_TIMEOUT = 30_000;
const INFER_TIMEOUT = 590_000;

/** Why a provider call failed; `refused` means the provider answered no (a 4xx), `unauthorized` a 401. */
export class ProviderError extends Error {
  /** @param {'unavailable' | 'refused' | 'unauthorized' | 'forbidden' | 'aborted'} kind */
  constructor(kind) {
    super(`provider ${kind}`);
    this.kind = kind;
  }
}

/** Refuses a build whose origins could send a sign-in anywhere but the provider. */
export function checkProviderConfig(config) {
  const origin = (text) => {
    const url = URL.parse(text);
    if (!url || url.origin !== text) return false;
    // Plain HTTP only for a loopback stand-in (the test provider).
    return url.protocol === 'https:' || (url.protocol === 'http:' && url.hostname === '127.0.0.1');
  };
  return (
    config !== null &&
    typeof config === 'object' &&
    typeof config.accountHost === 'string' &&
    /^[a-z0-9.-]+$/.test(config.accountHost) &&
    origin(config.authOrigin) &&
    origin(config.apiOrigin) &&
    typeof config.clientId === 'string' &&
    /^[A-Za-z0-9_.-]{1,200}$/.test(config.clientId)
  );
}

/** The address of the provider's sign-in page, built so that the native host's URL check accepts it. */
export function authorizationUrl(config, { state, challenge, redirectUri }) {
  const query = [
    ['response_type', 'code'],
    ['client_id', config.clientId],
    ['redirect_uri', redirectUri],
    ['scope', SCOPE],
    ['code_challenge', challenge],
    ['code_challenge_method', 'S256'],
    ['state', state],
  ]
    .map(([k, v]) => `${k}=${encodeURIComponent(v)}`)
    .join('&');
  return `https://${config.accountHost}${AUTHORIZE_PATH}?${query}`;
}

/** The native host's rule for an authorization URL, kept here so we never hand out one it refuses. */
export function checkAuthorizationUrl(text, accountHost) {
  if (typeof text !== 'string' || /[\u0000-\u001f\u007f]/.test(text)) return false;
  const url = URL.parse(text);
  return (
    url !== null &&
    url.protocol === 'https:' &&
    url.hostname === accountHost &&
    url.port === '' &&
    url.username === '' &&
    url.password === '' &&
    url.pathname === AUTHORIZE_PATH &&
    url.search.length > 1 &&
    !text.includes('#') &&
    url.href === text
  );
}

export async function exchangeCode(config, { code, verifier, redirectUri }, signal) {
  const reply = await tokenCall(config, {
    grant_type: 'authorization_code',
    code,
    redirect_uri: redirectUri,
    client_id: config.clientId,
    code_verifier: verifier,
  }, signal);
  return readTokens(reply, null);
}

/** New tokens for a refresh token; a refused refresh (the sign-in was withdrawn) is `refused`. */
export async function refreshTokens(config, previous, signal) {
  const reply = await tokenCall(config, {
    grant_type: 'refresh_token',
    refresh_token: previous.refresh,
    client_id: config.clientId,
  }, signal);
  return readTokens(reply, previous);
}

/** Withdraws a refresh token at the provider; true only when the provider confirmed it. */
export async function revoke(config, refresh, signal) {
  try {
    const response = await call(`${config.authOrigin}${REVOKE_PATH}`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded', accept: 'application/json' },
      body: form({ token: refresh, token_type_hint: 'refresh_token', client_id: config.clientId }),
    }, signal, SIGN_IN_TIMEOUT);
    await response.body?.cancel();
    return response.ok;
  } catch (error) {
    if (signal?.aborted) throw new ProviderError('aborted');
    return false;
  }
}

/** The models the account may use; an account signed in without model access is `forbidden`. */
export async function listModels(config, access, signal) {
  const response = await call(`${config.apiOrigin}${MODELS_PATH}`, {
    headers: { authorization: `Bearer ${access}`, accept: 'application/json' },
  }, signal, SIGN_IN_TIMEOUT);
  const body = await readJson(response, SMALL_REPLY, signal);
  if (!Array.isArray(body?.data)) throw new ProviderError('unavailable');
  const models = [];
  const seen = new Set();
  for (const entry of body.data) {
    if (models.length === MAX_MODELS) break;
    const id = entry?.id;
    const name = entry?.name ?? id;
    if (!isModelId(id) || !isLabel(name) || seen.has(id)) continue;
    seen.add(id);
    models.push({ id, name });
  }
  return models;
}

/** One model answer for the instructions and input, as text. */
export async function infer(config, access, { model, instructions, input }, signal) {
  const response = await call(`${config.apiOrigin}${RESPONSES_PATH}`, {
    method: 'POST',
    headers: { authorization: `Bearer ${access}`, 'content-type': 'application/json', accept: 'application/json' },
    body: JSON.stringify({ model, instructions, input, store: false }),
  }, signal, INFER_TIMEOUT);
  const body = await readJson(response, INFER_REPLY, signal);
  const text = answerText(body);
  if (text === null || !isText(text, MAX_ANSWER)) throw new ProviderError('unavailable');
  return text;
}

function answerText(body) {
  if (typeof body?.output_text === 'string') return body.output_text;
  if (!Array.isArray(body?.output)) return null;
  let text = '';
  for (const item of body.output) {
    if (item?.type !== 'message' || !Array.isArray(item.content)) continue;
    for (const part of item.content) {
      if (part?.type === 'output_text' && typeof part.text === 'string') text += part.text;
    }
  }
  return text;
}

async function tokenCall(config, fields, signal) {
  const response = await call(`${config.authOrigin}${TOKEN_PATH}`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded', accept: 'application/json' },
    body: form(fields),
  }, signal, SIGN_IN_TIMEOUT);
  return readJson(response, SMALL_REPLY, signal);
}

const TOKEN = /^[\x21-\x7e]{1,8192}$/;

function readTokens(reply, previous) {
  const access = reply?.access_token;
  const refresh = reply?.refresh_token ?? previous?.refresh;
  const lifetime = reply?.expires_in ?? 3600;
  if (!TOKEN.test(access ?? '') || !TOKEN.test(refresh ?? '')) throw new ProviderError('unavailable');
  if (!Number.isSafeInteger(lifetime) || lifetime <= 0) throw new ProviderError('unavailable');
  let sub = previous?.sub;
  let label = previous?.label;
  if (typeof reply.id_token === 'string') ({ sub, label } = readIdentity(reply.id_token));
  if (!sub || !label) throw new ProviderError('unavailable');
  return { access, refresh, expiresAt: Date.now() + lifetime * 1000, sub, label };
}

// The identity token comes straight from the token endpoint over the pinned connection, so its
// claims are read without checking its signature (OpenID Connect allows this for that channel).
function readIdentity(idToken) {
  const parts = idToken.split('.');
  if (parts.length !== 3 || parts[1].length > 65_536) throw new ProviderError('unavailable');
  let claims;
  try {
    claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch {
    throw new ProviderError('unavailable');
  }
  const sub = claims?.sub;
  const label = [claims?.email, claims?.name].find((v) => isLabel(v));
  if (typeof sub !== 'string' || sub === '' || sub.length > 256 || !label) throw new ProviderError('unavailable');
  return { sub, label };
}

const form = (fields) => new URLSearchParams(fields).toString();

// Loaded at the first provider call rather than before the Ready line: the module is slow to load.
let roots = null;
const builtInRoots = async () => (roots ??= (await import('node:tls')).rootCertificates);

async function call(url, init, signal, ms) {
  const timeout = AbortSignal.timeout(ms);
  let response;
  try {
    response = await fetch(url, {
      ...init,
      signal: signal ? AbortSignal.any([signal, timeout]) : timeout,
      redirect: 'error',
      // Only the built-in public roots, whatever the environment adds or switches off.
      tls: { rejectUnauthorized: true, ca: await builtInRoots() },
    });
  } catch {
    throw new ProviderError(signal?.aborted ? 'aborted' : 'unavailable');
  }
  if (response.ok) return response;
  await response.body?.cancel().catch(() => {});
  if (response.status === 401) throw new ProviderError('unauthorized');
  if (response.status === 403) throw new ProviderError('forbidden');
  throw new ProviderError(response.status >= 400 && response.status < 500 ? 'refused' : 'unavailable');
}

/** Reads a JSON reply of at most `cap` bytes, dropping the connection as soon as it goes over. */
async function readJson(response, cap, signal) {
  const length = Number(response.headers.get('content-length') ?? NaN);
  if (length > cap) {
    await response.body?.cancel().catch(() => {});
    throw new ProviderError('unavailable');
  }
  const chunks = [];
  let size = 0;
  try {
    if (length >= 0) {
      const bytes = await response.bytes();
      if (bytes.byteLength !== length) throw new ProviderError('unavailable');
      return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    }
    for await (const chunk of response.body ?? []) {
      size += chunk.byteLength;
      if (size > cap) throw new ProviderError('unavailable');
      chunks.push(chunk);
    }
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(Buffer.concat(chunks)));
  } catch (error) {
    await response.body?.cancel().catch(() => {});
    if (signal?.aborted) throw new ProviderError('aborted');
    throw error instanceof ProviderError ? error : new ProviderError('unavailable');
  }
}
