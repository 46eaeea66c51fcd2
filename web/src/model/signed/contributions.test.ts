import { createPublicKey, verify as nodeVerify } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { decodeBase64Url } from '../../shared/encoding';
import { readWork, workMapOf } from '../work';
import { setSceneTrashed } from '../operations';
import {
  CONTRIBUTIONS_MAP,
  hashScene,
  listContributions,
  resolvePassage,
  validateContribution,
  validatePassage,
  verifyContribution,
  type ContributionEntry,
} from './contributions';
import { carry, KeylessJournal, peerWriter, SigningJournal, signingWriter } from './fixtures/signing';
import { VerificationCache } from './statements';

afterEach(() => vi.restoreAllMocks());

const entries = (document: Y.Doc) => document.getMap<ContributionEntry>(CONTRIBUTIONS_MAP);
const list = (document: Y.Doc, own = '') => listContributions(document, own, new VerificationCache(500));

/** Verifies with Node's own ECDSA over JSON.stringify of the signed array, independently of the page's code. */
function independentlyVerified(entry: ContributionEntry): boolean {
  const raw = decodeBase64Url(entry.publicKey, 65);
  const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64url');
  const key = createPublicKey({ key: { kty: 'EC', crv: 'P-256', x: b64(raw.subarray(1, 33)), y: b64(raw.subarray(33)) }, format: 'jwk' });
  const array: unknown[] = [`VELM/contribution/v${entry.version}`, entry.version, entry.id, entry.workId, entry.sceneId, entry.sceneTitle];
  array.push(entry.name, entry.kind, entry.body, entry.createdAt, entry.sceneHash, entry.publicKey);
  if (entry.passage) array.push(entry.passage.start, entry.passage.end, entry.passage.quote);
  return nodeVerify('sha256', Buffer.from(JSON.stringify(array)), { key, dsaEncoding: 'ieee-p1363' }, decodeBase64Url(entry.signature, 64));
}

describe('a signed entry', () => {
  it('verifies independently, its body holding quotes, controls and a lone surrogate', async () => {
    const { writer, first } = await signingWriter();
    const body = 'Il dit « "non" » \\ puis\u0000\u0007\b\t\n\u001f\ud800 fin 💩';
    const id = await writer.contribute(first.id, 'contribution', '  Anne  ', body);
    const stored = entries(writer.doc).get(id)!;
    expect(stored).toMatchObject({ version: 1, kind: 'contribution', name: 'Anne', body: body.trim(), sceneTitle: 'Première' });
    expect(Object.keys(stored)).toEqual([
      'version', 'kind', 'id', 'workId', 'sceneId', 'sceneTitle', 'name', 'body', 'createdAt', 'sceneHash', 'publicKey', 'signature',
    ]);
    expect(independentlyVerified(stored)).toBe(true);
    expect(independentlyVerified({ ...stored, body: `${stored.body}.` })).toBe(false);
    expect(await verifyContribution(stored)).toBe(true);
    writer.close();
  });

  it('verifies a version-2 comment independently', async () => {
    const { writer, first } = await signingWriter();
    const anchor = writer.passage(first.id, 3, 12);
    const id = await writer.contribute(first.id, 'comment', 'Anne', 'À revoir', anchor);
    const stored = entries(writer.doc).get(id)!;
    expect(stored).toMatchObject({ version: 2, kind: 'comment', passage: { quote: 'était une' } });
    expect(independentlyVerified(stored)).toBe(true);
    writer.close();
  });

  type Mutation = (entry: Record<string, unknown>) => void;
  const set = (field: string, value: unknown): Mutation => (entry) => (entry[field] = value);
  it.each<[string, Mutation]>([
    ['version 3', set('version', 3)],
    ['a v2 "contribution"', (e) => Object.assign(e, { version: 2, passage: { start: 'AA', end: 'AA', quote: 'x' } })],
    ['a v1 with a passage', set('passage', { start: 'AA', end: 'AA', quote: 'x' })],
    ['an unknown kind', set('kind', 'note')],
    ['a "comment" with an empty body', set('kind', 'comment')],
    ['a "changes-needed" with a blank body', (e) => Object.assign(e, { kind: 'changes-needed', body: ' \n ' })],
    ['an upper-case id', (e) => set('id', (e.id as string).toUpperCase())(e)],
    ['a scene id that is no UUID', set('sceneId', 'scene')],
    ['a blank scene title', set('sceneTitle', '  ')],
    ['a scene title of 161 units', set('sceneTitle', 'x'.repeat(161))],
    ['a blank name', set('name', ' ')],
    ['an untrimmed name', set('name', ' Anne')],
    ['a name of 49 units', set('name', 'n'.repeat(49))],
    ['a body of 2001 units', set('body', 'b'.repeat(2001))],
    ['a negative time', set('createdAt', -1)],
    ['a fractional time', set('createdAt', 1.5)],
    ['a time past 8.64e15', set('createdAt', 8_640_000_000_000_001)],
    ['an upper-case scene hash', (e) => set('sceneHash', (e.sceneHash as string).toUpperCase())(e)],
    ['a key of 86 characters', (e) => set('publicKey', (e.publicKey as string).slice(1))(e)],
    ['a signature of 87 characters', (e) => set('signature', `${e.signature}A`)(e)],
    ['a body changed after signing', set('body', 'Autre chose')],
    ['a name changed after signing', set('name', 'Bruno')],
    ['the time changed after signing', (e) => set('createdAt', (e.createdAt as number) + 1)(e)],
    ['another key', (e) => set('publicKey', `${(e.publicKey as string).slice(0, 80)}AAAAAAA`)(e)],
  ])('is counted invalid with %s', async (_name, mutate) => {
    const { writer, first } = await signingWriter();
    const id = await writer.contribute(first.id, 'ready', 'Anne', '');
    const entry = { ...entries(writer.doc).get(id)! } as Record<string, unknown>;
    // A "ready" with an empty body is valid as signed.
    expect((await writer.contributions()).entries).toHaveLength(1);
    mutate(entry);
    writer.doc.transact(() => entries(writer.doc).set(id, entry as unknown as ContributionEntry));
    expect(await writer.contributions()).toEqual({ entries: [], invalid: 1, omitted: 0 });
    writer.close();
  });

  it('is counted invalid under another map key, or in another work', async () => {
    const { writer, first } = await signingWriter();
    const id = await writer.contribute(first.id, 'contribution', 'Anne', 'Une idée');
    const entry = entries(writer.doc).get(id)!;
    writer.doc.transact(() => entries(writer.doc).set(crypto.randomUUID(), entry));
    expect(await writer.contributions()).toMatchObject({ invalid: 1, entries: [{ entry: { id } }] });

    // The same scenes, another work id.
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(writer.doc));
    workMapOf(other).set('id', crypto.randomUUID());
    expect(await list(other)).toMatchObject({ entries: [], invalid: 2 });
    writer.close();
  });

  it('ignores fields it does not name', async () => {
    const { writer, first } = await signingWriter();
    const id = await writer.contribute(first.id, 'contribution', 'Anne', 'Une idée');
    writer.doc.transact(() => entries(writer.doc).set(id, { ...entries(writer.doc).get(id)!, extra: 'x' } as ContributionEntry));
    const [listed] = (await writer.contributions()).entries;
    expect(listed.entry).not.toHaveProperty('extra');
    writer.close();
  });
});

describe('listing', () => {
  it('says whether the scene changed and who signed', async () => {
    const { writer, first, second } = await signingWriter();
    await writer.contribute(first.id, 'contribution', 'Anne', 'Une idée');
    const listing = await writer.contributions();
    const ownKey = await writer.existingIdentity();
    expect(listing.entries[0]).toMatchObject({ own: true, current: true, entry: { publicKey: ownKey } });
    expect(listing.entries[0].fingerprint).toMatch(/^[0-9a-f]{64}$/);
    expect(listing.entries[0]).not.toHaveProperty('passage');
    first.text.insert(0, 'Ah. ');
    expect((await writer.contributions()).entries[0]).toMatchObject({ current: false });
    // Renaming another scene leaves this one current again after the edit is undone.
    first.text.delete(0, 4);
    second.text.insert(0, 'x');
    expect((await writer.contributions()).entries[0]).toMatchObject({ current: true });
    writer.close();
  });

  it('keeps entries of a scene in the trash, with a null passage', async () => {
    const { writer, first } = await signingWriter();
    await writer.contribute(first.id, 'comment', 'Anne', 'Ici', writer.passage(first.id, 0, 2));
    setSceneTrashed(writer.doc, first.id, true);
    expect((await writer.contributions()).entries).toMatchObject([{ passage: null, current: false }]);
    // A trashed scene takes no new entry.
    await expect(writer.contribute(first.id, 'contribution', 'Anne', 'x')).rejects.toThrow('VELM_CONTRIBUTION_UNAVAILABLE');
    writer.close();
  });

  it('counts an entry on a scene the work lacks as invalid', async () => {
    const { writer, first } = await signingWriter();
    await writer.contribute(first.id, 'contribution', 'Anne', 'Une idée');
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(writer.doc));
    const scenes = workMapOf(other).get('scenes') as Y.Array<unknown>;
    scenes.delete(0, 1);
    expect(await list(other)).toMatchObject({ entries: [], invalid: 1 });
    writer.close();
  });

  it('orders entries newest first, then by id, whatever the clocks', async () => {
    const { writer, first } = await signingWriter();
    const now = vi.spyOn(Date, 'now');
    now.mockReturnValue(5_000);
    const a = await writer.contribute(first.id, 'contribution', 'Anne', 'un');
    const b = await writer.contribute(first.id, 'contribution', 'Anne', 'deux');
    now.mockReturnValue(9_000);
    const c = await writer.contribute(first.id, 'contribution', 'Anne', 'trois');
    now.mockReturnValue(1_000);
    const d = await writer.contribute(first.id, 'contribution', 'Anne', 'quatre');
    now.mockRestore();
    const ids = (await writer.contributions()).entries.map((listed) => listed.entry.id);
    expect(ids).toEqual([c, ...[a, b].sort(), d]);
    writer.close();
  });

  it('verifies nothing twice, and stops on abort', async () => {
    const { writer, first } = await signingWriter();
    for (let i = 0; i < 3; i += 1) await writer.contribute(first.id, 'contribution', 'Anne', `n° ${i}`);
    const verify = vi.spyOn(crypto.subtle, 'verify');
    await writer.contributions();
    expect(verify).toHaveBeenCalledTimes(3);
    first.text.insert(0, 'x');
    await writer.contributions();
    expect(verify).toHaveBeenCalledTimes(3);
    const controller = new AbortController();
    controller.abort();
    await expect(writer.contributions(controller.signal)).rejects.toThrow(/abort/i);
    writer.close();
  });

  it('refuses a listing when the work changed meanwhile, and fails once closed', async () => {
    const { writer, first } = await signingWriter();
    await writer.contribute(first.id, 'contribution', 'Anne', 'Une idée');
    const listing = writer.contributions();
    first.text.insert(0, 'x');
    await expect(listing).rejects.toThrow('VELM_CHANGED_DURING_CONTRIBUTION');
    writer.close();
    await expect(writer.contributions()).rejects.toThrow('The manuscript is closed.');
  });
});

describe('the signing key', () => {
  it('is not made by reading; the first contribution makes it', async () => {
    const { writer, journal, first } = await signingWriter();
    expect(await writer.contributions()).toEqual({ entries: [], invalid: 0, omitted: 0 });
    expect(await writer.existingIdentity()).toBe('');
    expect((journal as SigningJournal).keysMade).toBe(0);
    await writer.contribute(first.id, 'contribution', 'Anne', 'Une idée');
    expect((journal as SigningJournal).keysMade).toBe(1);
    expect(await writer.existingIdentity()).toMatch(/^[A-Za-z0-9_-]{87}$/);
    writer.close();
  });

  it('is required: a journal without one refuses contributions and lists with no own key', async () => {
    const { writer, first } = await signingWriter(new KeylessJournal());
    await expect(writer.contribute(first.id, 'contribution', 'Anne', 'x')).rejects.toThrow('VELM_CONTRIBUTION_UNAVAILABLE');
    expect(await writer.contributions()).toEqual({ entries: [], invalid: 0, omitted: 0 });
    writer.close();
  });
});

describe('contribute', () => {
  it.each<[string, string, string]>([
    ['a blank name', ' ', 'x'],
    ['a name of 49 units', 'n'.repeat(49), 'x'],
    ['a body of 2001 units', 'Anne', 'b'.repeat(2001)],
  ])('refuses %s and stores nothing', async (_name, name, body) => {
    const { writer, first } = await signingWriter();
    await expect(writer.contribute(first.id, 'contribution', name, body)).rejects.toThrow('VELM_INVALID_CONTRIBUTION');
    expect(entries(writer.doc).size).toBe(0);
    writer.close();
  });

  it('refuses an unknown scene, and an anchor on another kind than a comment', async () => {
    const { writer, first } = await signingWriter();
    await expect(writer.contribute(crypto.randomUUID(), 'contribution', 'Anne', 'x')).rejects.toThrow('VELM_CONTRIBUTION_UNAVAILABLE');
    const anchor = writer.passage(first.id, 0, 2);
    await expect(writer.contribute(first.id, 'ready', 'Anne', 'x', anchor)).rejects.toThrow('VELM_CHANGED_PASSAGE');
    expect(entries(writer.doc).size).toBe(0);
    writer.close();
  });

  it('refuses an anchor whose passage changed since it was taken', async () => {
    const { writer, first } = await signingWriter();
    const anchor = writer.passage(first.id, 3, 12);
    first.text.insert(5, 'X');
    await expect(writer.contribute(first.id, 'comment', 'Anne', 'x', anchor)).rejects.toThrow('VELM_CHANGED_PASSAGE');
    writer.close();
  });

  it('refuses to store when the work changed while signing', async () => {
    const { writer, journal, first, second } = await signingWriter();
    (journal as SigningJournal).onIdentity = () => second.text.insert(0, 'x');
    await expect(writer.contribute(first.id, 'contribution', 'Anne', 'x')).rejects.toThrow('VELM_CHANGED_DURING_CONTRIBUTION');
    expect(entries(writer.doc).size).toBe(0);
    writer.close();
  });

  it('retried after a failed save stores one entry under the same id', async () => {
    const { writer, journal, first } = await signingWriter();
    (journal as SigningJournal).refuse = true;
    await expect(writer.contribute(first.id, 'contribution', 'Anne', ' Une idée ')).rejects.toThrow('disk full');
    const [id] = [...entries(writer.doc).keys()];
    (journal as SigningJournal).refuse = false;
    expect(await writer.contribute(first.id, 'contribution', 'Anne ', 'Une idée')).toBe(id);
    expect(entries(writer.doc).size).toBe(1);
    expect(writer.state).toBe('saved');
    // Once it is saved, the same request is a new entry.
    expect(await writer.contribute(first.id, 'contribution', 'Anne', 'Une idée')).not.toBe(id);
    writer.close();
  });

  it('writes under the origin "contribution" only the entry', async () => {
    const { writer, first } = await signingWriter();
    const origins: unknown[] = [];
    writer.doc.on('afterTransaction', (transaction: Y.Transaction) => origins.push(transaction.origin));
    await writer.contribute(first.id, 'contribution', 'Anne', 'x');
    expect(origins).toEqual(['contribution']);
    writer.close();
  });

  it('is refused at 500 entries; a merge past 500 still lists the newest 500', async () => {
    const { writer, first } = await signingWriter();
    vi.spyOn(Date, 'now').mockReturnValue(1);
    const template = entries(writer.doc).get(await writer.contribute(first.id, 'contribution', 'Anne', 'x'))!;
    const keys = await (writer.journal as SigningJournal).identity();
    const { signStatement } = await import('./statements');
    const { contributionStatement } = await import('./contributions');
    const signed = await Promise.all(
      Array.from({ length: 500 }, (_, i) =>
        signStatement<ContributionEntry>({ ...template, id: crypto.randomUUID(), createdAt: 10_000 + i }, validateContribution, contributionStatement, keys),
      ),
    );
    writer.doc.transact(() => signed.slice(0, 499).forEach((entry) => entries(writer.doc).set(entry.id, entry)));
    await expect(writer.contribute(first.id, 'contribution', 'Anne', 'y')).rejects.toThrow('VELM_CONTRIBUTION_LIMIT');
    expect(entries(writer.doc).size).toBe(500);
    writer.doc.transact(() => entries(writer.doc).set(signed[499].id, signed[499]));
    const listing = await writer.contributions();
    expect(listing.entries).toHaveLength(500);
    expect(listing.omitted).toBe(1);
    expect(listing.entries[0].entry.createdAt).toBe(10_499);
    // The oldest, the first one signed, is the one left out.
    expect(listing.entries.some((listed) => listed.entry.id === template.id)).toBe(false);
    writer.close();
  });
});

describe('passages', () => {
  it('follow edits: current, edited, deleted', async () => {
    const { writer, first } = await signingWriter();
    const text = 'Il était une fois une forêt.';
    const anchor = writer.passage(first.id, 3, 12);
    expect(anchor.quote).toBe('était une');
    await writer.contribute(first.id, 'comment', 'Anne', 'Ce passage', anchor);
    const passage = async () => (await writer.contributions()).entries[0].passage;
    expect(await passage()).toEqual({ from: 3, to: 12, current: true });
    first.text.insert(0, 'Oh. ');
    expect(await passage()).toEqual({ from: 7, to: 16, current: true });
    first.text.insert(10, 'X');
    expect(await passage()).toEqual({ from: 7, to: 17, current: false });
    first.text.delete(7, 10);
    expect(await passage()).toBeNull();
    expect((await writer.contributions()).entries[0].entry.passage?.quote).toBe('était une');
    expect(first.text.toString()).toBe(`Oh. ${text.slice(0, 3)}${text.slice(12)}`);
    writer.close();
  });

  it('resolves an anchor from the two ends of the text', async () => {
    const { writer, first } = await signingWriter();
    const length = first.text.length;
    const anchor = writer.passage(first.id, 0, length);
    expect(resolvePassage(first.text, anchor)).toEqual({ from: 0, to: length, current: true });
    first.text.insert(length, ' Fin.');
    first.text.insert(0, 'Début. ');
    expect(resolvePassage(first.text, anchor)).toEqual({ from: 7, to: 7 + length, current: true });
    writer.close();
  });

  it('resolve to null on another text, with swapped ends, or when invalid', async () => {
    const { writer, first, second } = await signingWriter();
    const anchor = writer.passage(first.id, 3, 12);
    expect(resolvePassage(second.text, anchor)).toBeNull();
    expect(resolvePassage(first.text, { ...anchor, start: anchor.end, end: anchor.start })).toBeNull();
    expect(resolvePassage(first.text, { ...anchor, start: '####' })).toBeNull();
    expect(resolvePassage(first.text, { ...anchor, start: 'AAAA' })).toBeNull();
    expect(resolvePassage(new Y.Text('x'), anchor)).toBeNull();
    writer.close();
  });

  it.each<[string, (text: string) => [number, number]]>([
    ['2001 units', () => [0, 2001]],
    ['a start inside a surrogate pair', (text) => [text.indexOf('💩') + 1, text.length]],
    ['an end inside a surrogate pair', (text) => [0, text.indexOf('💩') + 1]],
    ['spaces only', (text) => [text.indexOf('   '), text.indexOf('   ') + 3]],
    ['an empty range', () => [4, 4]],
    ['reversed ends', () => [5, 4]],
    ['past the end', (text) => [0, text.length + 1]],
    ['a fraction', () => [0.5, 3]],
  ])('refuse %s', async (_name, range) => {
    const { writer, first } = await signingWriter();
    first.text.insert(0, `${'a'.repeat(2100)} 💩 b   c`);
    const [from, to] = range(first.text.toString());
    expect(() => writer.passage(first.id, from, to)).toThrow('VELM_INVALID_PASSAGE');
    writer.close();
  });

  it('are refused on a scene in the trash or unknown', async () => {
    const { writer, first } = await signingWriter();
    expect(() => writer.passage(crypto.randomUUID(), 0, 2)).toThrow('VELM_INVALID_PASSAGE');
    setSceneTrashed(writer.doc, first.id, true);
    expect(() => writer.passage(first.id, 0, 2)).toThrow('VELM_INVALID_PASSAGE');
    writer.close();
  });

  it.each<[string, unknown]>([
    ['no record', 'x'],
    ['an empty start', { start: '', end: 'AA', quote: 'q' }],
    ['a start of 129 characters', { start: 'A'.repeat(129), end: 'AA', quote: 'q' }],
    ['a foreign character', { start: 'A+', end: 'AA', quote: 'q' }],
    ['a blank quote', { start: 'AA', end: 'AA', quote: ' ' }],
    ['a quote of 2001 units', { start: 'AA', end: 'AA', quote: 'q'.repeat(2001) }],
  ])('validation refuses %s', (_name, value) => {
    expect(() => validatePassage(value)).toThrow('VELM_INVALID_PASSAGE');
  });
});

describe('across devices', () => {
  it('an entry signed on one Writer verifies on another, not as its own', async () => {
    const { writer, first } = await signingWriter();
    const { writer: peer } = await peerWriter(writer);
    await peer.contribute(peer.work.scenes[0].id, 'contribution', 'Bruno', 'Depuis l’autre appareil');
    await writer.contribute(first.id, 'ready', 'Anne', '');
    carry(peer.doc, writer.doc);
    carry(writer.doc, peer.doc);
    const here = await writer.contributions();
    const there = await peer.contributions();
    expect(here.entries.map((listed) => [listed.entry.name, listed.own])).toEqual(
      expect.arrayContaining([['Anne', true], ['Bruno', false]]),
    );
    expect(there.entries.map((listed) => [listed.entry.name, listed.own])).toEqual(
      expect.arrayContaining([['Anne', false], ['Bruno', true]]),
    );
    expect(here.invalid + there.invalid).toBe(0);
    writer.close();
    peer.close();
  });
});

describe('saved moments', () => {
  it('list the contributions of the moment with the current key', async () => {
    const { writer, first } = await signingWriter();
    await writer.contribute(first.id, 'contribution', 'Anne', 'Avant');
    const moment = await writer.checkpoint('manual');
    await writer.contribute(first.id, 'contribution', 'Anne', 'Après');
    const reading = await writer.versionReading(moment.id);
    expect(reading.contributions?.entries.map((listed) => [listed.entry.body, listed.own, listed.current])).toEqual([['Avant', true, true]]);
    writer.close();
  });
});

describe('hashScene', () => {
  it('covers id, title, chapter title, trash and text', async () => {
    const { writer, first } = await signingWriter();
    const base = await hashScene(first);
    const variants = await Promise.all([
      hashScene({ ...first, title: 'Autre' }),
      hashScene({ ...first, chapterTitle: 'Autre' }),
      hashScene({ ...first, trashed: true }),
      hashScene(first, 'autre texte'),
      hashScene({ ...first, id: crypto.randomUUID() }),
    ]);
    expect(new Set([base, ...variants]).size).toBe(6);
    expect(await hashScene(readWork(writer.doc).scenes[0])).toBe(base);
    writer.close();
  });
});
