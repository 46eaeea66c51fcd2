// The author's provider accounts ("profiles"), the sign-in in progress and the session csrf.
//
//   disconnected ──connect──▶ authorizing ──callback (state matches)──▶ connected | identity-only
//        ▲                        │ cancel, new connect, select, disconnect, failed exchange
//        └──disconnect────────────┴──────────────────────────────────────────────▶ (previous phase)
//
// Tokens live in memory; a profile the author asked to remember keeps its refresh token in the
// desktop secret store and only its id, label and subject in "profiles.json".
import * as provider from './provider.js';
import { CONNECTION_FAILED, HOST_INVALID, HOST_UNAVAILABLE, LIMIT, MODEL_UNAVAILABLE, REVOKED, Refusal } from './codes.js';
import { constantTimeEqual, isLabel, isProfileId, randomBase64url } from './values.js';

export const MAX_PROFILES = 20;
const PROVIDER_LABEL = 'ChatGPT';
const PROFILES_FILE = 'profiles.json';
// The native host swaps the 36-character csrf for a 64-character token: leave it that room.
export const CONNECTION_REPLY_CAP = 65_536 - 28;
const REFRESH_MARGIN = 60_000;

/**
 * @typedef {{ id: string, label: string, sub: string, phase: 'connected' | 'identity-only' | 'disconnected',
 *   tokens: import('./provider.js').Tokens | null, models: { id: string, name: string }[], stale: boolean,
 *   retention: 'remembered' | 'failed' | null, loading: Promise<void> | null }} Profile
 */

// File work is loaded at the first request, not before the Ready line.
const files = () => import('node:fs/promises');

export class Accounts {
  /**
   * @param {{ provider: import('./provider.js').ProviderConfig, secrets: import('./secrets.js').SecretStore,
   *   storageDirectory: string, hostId: string }} options
   */
  constructor({ provider: config, secrets, storageDirectory, hostId }) {
    this.config = config;
    this.secrets = secrets;
    this.file = `${storageDirectory}${process.platform === 'win32' ? '\\' : '/'}${PROFILES_FILE}`;
    this.hostId = hostId;
    this.csrf = crypto.randomUUID();
    /** @type {Profile[]} */
    this.profiles = [];
    /** @type {Profile | null} */
    this.current = null;
    /** The sign-in waiting for its callback or finishing its exchange. */
    this.attempt = null;
    this.loaded = null;
  }

  /** The connection reply: phase, csrf, account, models, retention and the profiles. */
  async connection(signal) {
    await this.load();
    if (this.current) await this.ready(this.current, signal);
    return this.reply();
  }

  /** Starts a sign-in and answers the provider's authorization page address. */
  async connect({ remember, newProfile }, requestId, redirectUri) {
    await this.load();
    if ((newProfile || !this.current) && this.profiles.length >= MAX_PROFILES) throw new Refusal(409, LIMIT);
    this.dropAttempt();
    const verifier = randomBase64url(32);
    const state = randomBase64url(32);
    const challenge = new Bun.CryptoHasher('sha256').update(verifier).digest('base64url');
    this.attempt = {
      requestId, state, verifier, redirectUri, remember, newProfile,
      stage: 'waiting', controller: new AbortController(),
    };
    const url = provider.authorizationUrl(this.config, { state, challenge, redirectUri });
    if (!provider.checkAuthorizationUrl(url, this.config.accountHost)) throw new Refusal(500, HOST_UNAVAILABLE);
    return url;
  }

  /**
   * The provider sent the author back with `state` and a `code` (or an `error`). Only the waiting
   * attempt's state is accepted, once; anything else leaves the attempt as it was.
   */
  async callback({ state, code, error }) {
    const attempt = this.attempt;
    if (!attempt || attempt.stage !== 'waiting' || !constantTimeEqual(state ?? '', attempt.state)) {
      throw new Refusal(400, HOST_INVALID);
    }
    attempt.stage = 'exchanging';
    const { signal } = attempt.controller;
    try {
      if (error !== null || !code) throw new Refusal(400, CONNECTION_FAILED);
      const tokens = await provider.exchangeCode(this.config, { code, verifier: attempt.verifier, redirectUri: attempt.redirectUri }, signal);
      let phase = 'connected';
      let models = [];
      try {
        models = await provider.listModels(this.config, tokens.access, signal);
      } catch (e) {
        if (e.kind !== 'forbidden') throw e;
        phase = 'identity-only';
      }
      if (this.attempt !== attempt) throw new Refusal(409, REVOKED);
      await this.place(attempt, tokens, phase, models);
    } catch (e) {
      if (e instanceof Refusal) throw e;
      throw new Refusal(502, signal.aborted ? REVOKED : CONNECTION_FAILED);
    } finally {
      if (this.attempt === attempt) this.attempt = null;
    }
  }

  /** Drops the sign-in started by `requestId`; true when there was one. */
  cancel(requestId) {
    if (this.attempt?.requestId !== requestId) return false;
    this.dropAttempt();
    return true;
  }

  /** Makes another profile the current one; the csrf changes with the account. */
  async select(profileId, signal) {
    await this.load();
    const profile = this.profiles.find((p) => p.id === profileId);
    if (!profile) throw new Refusal(404, HOST_INVALID);
    this.dropAttempt();
    this.current = profile;
    this.csrf = crypto.randomUUID();
    await this.saveRemembered();
    await this.ready(profile, signal);
    return this.reply();
  }

  /**
   * Signs the current profile out: this device forgets it whatever happens, and the answer says
   * whether the provider confirmed the withdrawal of its sign-in.
   */
  async disconnect(signal) {
    await this.load();
    this.dropAttempt();
    const profile = this.current;
    this.csrf = crypto.randomUUID();
    if (!profile) return true;
    this.profiles = this.profiles.filter((p) => p !== profile);
    this.current = null;
    const tokens = profile.tokens;
    profile.tokens = null;
    await this.forget(profile);
    return tokens ? provider.revoke(this.config, tokens.refresh, signal) : true;
  }

  /** One model answer with the current profile's sign-in. */
  async infer({ model, instructions, input }, signal) {
    await this.load();
    const profile = this.current;
    if (!profile) throw new Refusal(409, REVOKED);
    await this.ready(profile, signal);
    if (profile.phase !== 'connected' || !profile.tokens) throw new Refusal(409, REVOKED);
    if (!profile.models.some((m) => m.id === model)) throw new Refusal(409, MODEL_UNAVAILABLE);
    const ask = () => provider.infer(this.config, profile.tokens.access, { model, instructions, input }, signal);
    try {
      try {
        return await ask();
      } catch (e) {
        if (e.kind !== 'unauthorized') throw e;
        await this.refresh(profile, signal);
        return await ask();
      }
    } catch (e) {
      throw this.providerRefusal(e, signal);
    }
  }

  providerRefusal(e, signal) {
    if (e instanceof Refusal) return e;
    if (signal?.aborted || e.kind === 'aborted') return new Refusal(409, REVOKED);
    if (e.kind === 'forbidden') return new Refusal(409, MODEL_UNAVAILABLE);
    return new Refusal(502, HOST_UNAVAILABLE);
  }

  reply() {
    const profile = this.current;
    const record = {
      phase: this.attempt ? 'authorizing' : profile?.phase ?? 'disconnected',
      csrf: this.csrf,
      account: profile?.label ?? PROVIDER_LABEL,
      models: profile?.phase === 'connected' ? [...profile.models] : [],
      retention: profile?.retention ?? 'unavailable',
    };
    if (!profile?.retention && this.storeAvailable) record.retention = 'available';
    if (this.profiles.length > 0) {
      record.profiles = this.profiles.map((p) => ({ id: p.id, label: p.label, phase: p.phase }));
      if (profile) record.profileId = profile.id;
    }
    // Models are the only open-ended part: drop the last ones until the reply fits.
    let text = JSON.stringify(record);
    while (Buffer.byteLength(text) > CONNECTION_REPLY_CAP && record.models.length > 0) {
      record.models.pop();
      text = JSON.stringify(record);
    }
    return text;
  }

  dropAttempt() {
    this.attempt?.controller.abort();
    this.attempt = null;
  }

  /** Fresh tokens and the model list for a profile loaded from the store or near its expiry. */
  async ready(profile, signal) {
    if (!profile.tokens) return;
    if (!profile.stale && profile.tokens.expiresAt - REFRESH_MARGIN > Date.now()) return;
    profile.loading ??= (async () => {
      try {
        if (profile.tokens.expiresAt - REFRESH_MARGIN <= Date.now()) await this.refresh(profile, signal);
        try {
          profile.models = await provider.listModels(this.config, profile.tokens.access, signal);
          profile.phase = 'connected';
        } catch (e) {
          if (e.kind !== 'forbidden') throw e;
          profile.models = [];
          profile.phase = 'identity-only';
        }
        profile.stale = false;
      } catch (e) {
        // Unreachable provider: keep what we know and try again at the next request.
        if (e instanceof Refusal && e.code === REVOKED) return;
        if (!(e.kind === 'unavailable' || e.kind === 'aborted')) throw e;
      } finally {
        profile.loading = null;
      }
    })();
    await profile.loading;
  }

  async refresh(profile, signal) {
    try {
      profile.tokens = await provider.refreshTokens(this.config, profile.tokens, signal);
    } catch (e) {
      if (e.kind === 'refused' || e.kind === 'unauthorized') {
        // The provider withdrew this sign-in: the profile stays listed, signed out.
        profile.tokens = null;
        profile.phase = 'disconnected';
        profile.models = [];
        await this.forget(profile, true);
        throw new Refusal(409, REVOKED);
      }
      throw e;
    }
    if (profile.retention === 'remembered') await this.remember(profile);
  }

  async place(attempt, tokens, phase, models) {
    let profile = this.profiles.find((p) => p.sub === tokens.sub);
    if (!profile) {
      if (attempt.newProfile || !this.current) {
        if (this.profiles.length >= MAX_PROFILES) throw new Refusal(409, LIMIT);
        profile = { id: randomBase64url(16), retention: null, loading: null };
        this.profiles.push(profile);
      } else {
        // Signing in again without asking for a new account replaces the current one.
        profile = this.current;
        const old = profile.tokens;
        if (old) provider.revoke(this.config, old.refresh).catch(() => {});
        await this.forget(profile);
      }
    }
    Object.assign(profile, { label: tokens.label, sub: tokens.sub, tokens, phase, models, stale: false });
    this.current = profile;
    if (attempt.remember) await this.remember(profile);
    else await this.forget(profile, false);
  }

  get storeAvailable() {
    return this.storeProbe === true;
  }

  async remember(profile) {
    if (!(await this.probeStore())) {
      profile.retention = null;
      return;
    }
    try {
      await this.secrets.set(this.secretName(profile), JSON.stringify({ refresh: profile.tokens.refresh }));
      profile.retention = 'remembered';
    } catch {
      profile.retention = 'failed';
    }
    await this.saveRemembered();
  }

  /** Removes a profile's stored sign-in; `keepListed` leaves it in the file (signed out). */
  async forget(profile, keepListed = false) {
    const was = profile.retention;
    profile.retention = null;
    if (was === 'remembered' || was === 'failed') {
      await this.secrets.delete(this.secretName(profile)).catch(() => {});
    }
    if (!keepListed) await this.saveRemembered();
  }

  secretName(profile) {
    return `${this.hostId}/${profile.id}`;
  }

  async probeStore() {
    this.storeProbe ??= await this.secrets.available();
    return this.storeProbe;
  }

  /** Writes the remembered profiles' ids, labels and subjects (no token) through a temporary file. */
  async saveRemembered() {
    const { rename, rm, writeFile } = await files();
    const kept = this.profiles.filter((p) => p.retention === 'remembered');
    if (kept.length === 0) {
      await rm(this.file, { force: true }).catch(() => {});
      return;
    }
    const record = {
      version: 1,
      current: kept.includes(this.current) ? this.current.id : null,
      profiles: kept.map((p) => ({ id: p.id, label: p.label, sub: p.sub })),
    };
    const temporary = `${this.file}.${randomBase64url(8)}.tmp`;
    try {
      await writeFile(temporary, JSON.stringify(record), { mode: 0o600 });
      await rename(temporary, this.file);
    } catch {
      await rm(temporary, { force: true }).catch(() => {});
    }
  }

  /** Reads the remembered profiles once, at the first request rather than before `Ready`. */
  load() {
    this.loaded ??= (async () => {
      const { readFile } = await files();
      const available = await this.probeStore();
      let record;
      try {
        record = JSON.parse(await readFile(this.file, 'utf8'));
      } catch {
        return;
      }
      if (!available || record?.version !== 1 || !Array.isArray(record.profiles)) return;
      for (const entry of record.profiles.slice(0, MAX_PROFILES)) {
        if (!isProfileId(entry?.id) || !isLabel(entry.label) || typeof entry.sub !== 'string') continue;
        if (this.profiles.some((p) => p.id === entry.id || p.sub === entry.sub)) continue;
        let refresh;
        try {
          refresh = JSON.parse((await this.secrets.get(`${this.hostId}/${entry.id}`)) ?? 'null')?.refresh;
        } catch {
          continue;
        }
        if (typeof refresh !== 'string') continue;
        this.profiles.push({
          id: entry.id, label: entry.label, sub: entry.sub, phase: 'connected', models: [], stale: true,
          tokens: { access: '', refresh, expiresAt: 0, sub: entry.sub, label: entry.label },
          retention: 'remembered', loading: null,
        });
      }
      this.current = this.profiles.find((p) => p.id === record.current) ?? null;
    })();
    return this.loaded;
  }
}
