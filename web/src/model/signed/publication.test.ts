import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { createReference, setSceneTrashed } from '../operations';
import { workMapOf } from '../work';
import { carry, KeylessJournal, peerWriter, SigningJournal, signingWriter } from './fixtures/signing';
import {
  PUBLICATION_MAP,
  opinionStatement,
  publicationWorkHash,
  validateOpinion,
  type OpinionKind,
  type ReviewOpinion,
} from './publication';
import { signStatement } from './statements';
import type { Writer } from '../writer';

afterEach(() => vi.restoreAllMocks());

const opinions = (document: Y.Doc) => document.getMap<ReviewOpinion>(PUBLICATION_MAP);
const keyPair = () => crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, false, ['sign', 'verify']) as Promise<CryptoKeyPair>;

/** Signs and stores an opinion of `keys` on the work as it stands, with the parents given. */
async function storeOpinion(writer: Writer, keys: CryptoKeyPair, parents: string[], kind: OpinionKind = 'approve', id = crypto.randomUUID()) {
  const opinion = await signStatement<ReviewOpinion>(
    {
      version: 1,
      id,
      workId: workMapOf(writer.doc).get('id') as string,
      workHash: await publicationWorkHash(writer.doc),
      kind,
      name: 'Claire',
      body: '',
      parents: [...parents].sort(),
      createdAt: Date.now(),
    },
    validateOpinion,
    opinionStatement,
    keys,
  );
  writer.doc.transact(() => opinions(writer.doc).set(opinion.id, opinion));
  return opinion.id;
}

const ownStatus = async (writer: Writer) => (await writer.publicationReview()).reviewers.find((reviewer) => reviewer.own);

describe('review chains', () => {
  it('a first opinion gives a single tip; a second supersedes it whatever the clocks', async () => {
    const { writer } = await signingWriter();
    const now = vi.spyOn(Date, 'now').mockReturnValue(50_000);
    const first = await writer.reviewPublication('changes-needed', 'Anne', 'Le début traîne.');
    expect(opinions(writer.doc).get(first)?.parents).toEqual([]);
    expect(await ownStatus(writer)).toMatchObject({ status: 'changes-needed', tips: [{ id: first }] });
    now.mockReturnValue(10_000);
    const second = await writer.reviewPublication('approve', 'Anne', '');
    expect(opinions(writer.doc).get(second)?.parents).toEqual([first]);
    const review = await writer.publicationReview();
    expect(review.reviewers).toHaveLength(1);
    expect(review.reviewers[0]).toMatchObject({ status: 'approve', own: true, tips: [{ id: second }] });
    expect(review.entries.map((opinion) => opinion.id)).toEqual([first, second].sort());
    writer.close();
  });

  it('two unlinked opinions of one key are "diverged" until a new one names both', async () => {
    const { writer, journal } = await signingWriter();
    const keys = await (journal as SigningJournal).identity();
    const a = await storeOpinion(writer, keys, []);
    const b = await storeOpinion(writer, keys, []);
    expect(await ownStatus(writer)).toMatchObject({ status: 'diverged' });
    expect((await ownStatus(writer))?.tips.map((tip) => tip.id)).toEqual([a, b].sort());
    const c = await writer.reviewPublication('approve', 'Anne', '');
    expect(opinions(writer.doc).get(c)?.parents).toEqual([a, b].sort());
    expect(await ownStatus(writer)).toMatchObject({ status: 'approve', tips: [{ id: c }] });
    writer.close();
  });

  it.each<[string, (writer: Writer, keys: CryptoKeyPair) => Promise<void>]>([
    ['a missing parent', async (writer, keys) => void (await storeOpinion(writer, keys, [crypto.randomUUID()]))],
    [
      'a parent signed by another key',
      async (writer, keys) => {
        const foreign = await storeOpinion(writer, await keyPair(), []);
        await storeOpinion(writer, keys, [foreign]);
      },
    ],
    [
      'a cycle',
      async (writer, keys) => {
        const [a, b] = [crypto.randomUUID(), crypto.randomUUID()];
        await storeOpinion(writer, keys, [b], 'approve', a);
        await storeOpinion(writer, keys, [a], 'approve', b);
      },
    ],
    [
      'a parent that fails verification',
      async (writer, keys) => {
        const parent = await storeOpinion(writer, keys, []);
        const stored = opinions(writer.doc).get(parent)!;
        writer.doc.transact(() => opinions(writer.doc).set(parent, { ...stored, body: 'changé' }));
        await storeOpinion(writer, keys, [parent]);
      },
    ],
  ])('%s makes the reviewer "incomplete", and its device adds no opinion', async (_name, build) => {
    const { writer, journal } = await signingWriter();
    await build(writer, await (journal as SigningJournal).identity());
    expect(await ownStatus(writer)).toMatchObject({ status: 'incomplete' });
    const before = opinions(writer.doc).size;
    await expect(writer.reviewPublication('approve', 'Anne', '')).rejects.toThrow('VELM_PUBLICATION_INCOMPLETE');
    expect(opinions(writer.doc).size).toBe(before);
    writer.close();
  });

  it('an incomplete reviewer leaves the others as they are', async () => {
    const { writer } = await signingWriter();
    await writer.reviewPublication('approve', 'Anne', '');
    await storeOpinion(writer, await keyPair(), [crypto.randomUUID()]);
    const review = await writer.publicationReview();
    expect(review.reviewers.map((reviewer) => [reviewer.own, reviewer.status]).sort()).toEqual([
      [false, 'incomplete'],
      [true, 'approve'],
    ]);
    writer.close();
  });
});

describe('the work hash', () => {
  it.each<[string, (writer: Writer, scene: { id: string; text: Y.Text }) => void, boolean]>([
    ['a scene edit', (_w, scene) => scene.text.insert(0, 'x'), true],
    ['a scene moved to the trash', (w, scene) => setSceneTrashed(w.doc, scene.id, true), true],
    ['a work title', (w) => workMapOf(w.doc).set('title', 'Autre titre'), true],
    ['a reference card', (w) => void createReference(w.doc, 'character', 'Lucie'), false],
    ['another contribution', (w, scene) => void w.contribute(scene.id, 'ready', 'Anne', ''), false],
  ])('%s: outdated %s', async (_name, change, outdated) => {
    const { writer, first } = await signingWriter();
    await writer.reviewPublication('approve', 'Anne', '');
    const before = await publicationWorkHash(writer.doc);
    change(writer, first);
    await writer.settle();
    expect((await publicationWorkHash(writer.doc)) !== before).toBe(outdated);
    expect((await ownStatus(writer))?.status).toBe(outdated ? 'outdated' : 'approve');
    writer.close();
  });

  it('is the SHA-256 of the compact manuscript, the series only for a series', async () => {
    const { writer } = await signingWriter();
    const id = workMapOf(writer.doc).get('id');
    const manuscript = {
      title: 'Le livre',
      chapters: [{ title: 'Chapitre un', scenes: [{ title: 'Première', text: 'Il était une fois une forêt.' }, { title: 'Seconde', text: 'La suite.' }] }],
    };
    const bytes = new TextEncoder().encode(JSON.stringify(['VELM/publication/work/v1', id, manuscript]));
    const expected = Buffer.from(await crypto.subtle.digest('SHA-256', bytes)).toString('hex');
    expect(await publicationWorkHash(writer.doc)).toBe(expected);
    writer.close();
  });
});

describe('opinions', () => {
  it.each<[string, OpinionKind, string, string]>([
    ['a blank "changes-needed"', 'changes-needed', 'Anne', '  '],
    ['a blank name', 'approve', '  ', ''],
    ['a name of 49 units', 'approve', 'n'.repeat(49), ''],
    ['a message of 2001 units', 'approve', 'Anne', 'm'.repeat(2001)],
    ['an unknown kind', 'maybe' as OpinionKind, 'Anne', ''],
  ])('refuse %s and store nothing', async (_name, kind, name, body) => {
    const { writer } = await signingWriter();
    await expect(writer.reviewPublication(kind, name, body)).rejects.toThrow('VELM_INVALID_PUBLICATION');
    expect(opinions(writer.doc).size).toBe(0);
    writer.close();
  });

  type Mutation = (opinion: Record<string, unknown>) => void;
  const set = (field: string, value: unknown): Mutation => (opinion) => (opinion[field] = value);
  it.each<[string, Mutation]>([
    ['version 2', set('version', 2)],
    ['a parent equal to its id', (o) => set('parents', [o.id])(o)],
    ['a repeated parent', (o) => set('parents', [o.id, o.id].map(() => '00000000-0000-4000-8000-000000000000'))(o)],
    ['65 parents', set('parents', Array.from({ length: 65 }, () => crypto.randomUUID()))],
    ['a work hash off its rule', set('workHash', 'x')],
    ['another work', set('workId', crypto.randomUUID())],
    ['a body changed after signing', set('body', 'Autre')],
    ['a kind changed after signing', set('kind', 'changes-needed')],
  ])('are refused with %s', async (_name, mutate) => {
    const { writer } = await signingWriter();
    const id = await writer.reviewPublication('approve', 'Anne', 'Bien');
    const opinion = { ...opinions(writer.doc).get(id)! } as Record<string, unknown>;
    mutate(opinion);
    writer.doc.transact(() => opinions(writer.doc).set(id, opinion as unknown as ReviewOpinion));
    expect(await writer.publicationReview()).toMatchObject({ entries: [], reviewers: [], invalid: 1 });
    writer.close();
  });

  it('are refused under another key of the map', async () => {
    const { writer } = await signingWriter();
    const id = await writer.reviewPublication('approve', 'Anne', '');
    writer.doc.transact(() => opinions(writer.doc).set(crypto.randomUUID(), opinions(writer.doc).get(id)!));
    expect(await writer.publicationReview()).toMatchObject({ invalid: 1, entries: [{ id }] });
    writer.close();
  });

  it('are refused when the work changed while reading or signing', async () => {
    const { writer, journal, first } = await signingWriter();
    (journal as SigningJournal).onIdentity = () => first.text.insert(0, 'x');
    await expect(writer.publicationReview()).rejects.toThrow('VELM_CHANGED_DURING_PUBLICATION');
    await expect(writer.reviewPublication('approve', 'Anne', '')).rejects.toThrow('VELM_CHANGED_DURING_PUBLICATION');
    expect(opinions(writer.doc).size).toBe(0);
    (journal as SigningJournal).onIdentity = undefined;
    expect(opinions(writer.doc).get(await writer.reviewPublication('approve', 'Anne', ''))).toMatchObject({ kind: 'approve' });
    writer.close();
  });

  it('retried after a failed save store one opinion under the same id', async () => {
    const { writer, journal } = await signingWriter();
    (journal as SigningJournal).refuse = true;
    await expect(writer.reviewPublication('approve', 'Anne', ' Bien ')).rejects.toThrow('disk full');
    const [id] = [...opinions(writer.doc).keys()];
    (journal as SigningJournal).refuse = false;
    expect(await writer.reviewPublication('approve', ' Anne', 'Bien')).toBe(id);
    expect(opinions(writer.doc).size).toBe(1);
    writer.close();
  });

  it('are written under the origin "publication"', async () => {
    const { writer } = await signingWriter();
    await writer.publicationReview();
    const origins: unknown[] = [];
    writer.doc.on('afterTransaction', (transaction: Y.Transaction) => origins.push(transaction.origin));
    await writer.reviewPublication('approve', 'Anne', '');
    expect(origins).toEqual(['publication']);
    writer.close();
  });

  it('are refused at 250; a merge past 250 is read by its newest 250', async () => {
    const { writer, journal } = await signingWriter();
    const keys = await (journal as SigningJournal).identity();
    const now = vi.spyOn(Date, 'now');
    // One chain of 251 opinions, each naming the previous one.
    let parent: string[] = [];
    const ids: string[] = [];
    for (let i = 0; i < 251; i += 1) {
      now.mockReturnValue(1_000 + i);
      if (i === 250) {
        expect(opinions(writer.doc).size).toBe(250);
        await expect(writer.reviewPublication('approve', 'Anne', '')).rejects.toThrow('VELM_PUBLICATION_LIMIT');
      }
      const id = await storeOpinion(writer, keys, parent);
      ids.push(id);
      parent = [id];
    }
    const review = await writer.publicationReview();
    expect(review.omitted).toBe(1);
    expect(review.entries).toHaveLength(250);
    expect(review.entries.some((opinion) => opinion.id === ids[0])).toBe(false);
    expect(review.reviewers[0]).toMatchObject({ status: 'approve', tips: [{ id: ids[250] }] });
    writer.close();
  });
});

describe('the signing key', () => {
  it('is made by opening the review', async () => {
    const { writer, journal } = await signingWriter();
    expect(await writer.existingIdentity()).toBe('');
    expect(await writer.publicationReview()).toMatchObject({ entries: [], reviewers: [], invalid: 0, omitted: 0 });
    expect((journal as SigningJournal).keysMade).toBe(1);
    expect(await writer.existingIdentity()).not.toBe('');
    writer.close();
  });

  it('is required to give an opinion', async () => {
    const { writer } = await signingWriter(new KeylessJournal());
    await expect(writer.reviewPublication('approve', 'Anne', '')).rejects.toThrow('VELM_PUBLICATION_UNAVAILABLE');
    expect((await writer.publicationReview()).reviewers).toEqual([]);
    writer.close();
  });
});

describe('across devices and moments', () => {
  it('an opinion signed on one Writer verifies on another, not as its own', async () => {
    const { writer } = await signingWriter();
    const { writer: peer } = await peerWriter(writer);
    await writer.reviewPublication('approve', 'Anne', '');
    await peer.reviewPublication('changes-needed', 'Bruno', 'La fin.');
    carry(writer.doc, peer.doc);
    carry(peer.doc, writer.doc);
    for (const [device, own] of [[writer, 'Anne'], [peer, 'Bruno']] as const) {
      const review = await device.publicationReview();
      expect(review.invalid).toBe(0);
      expect(review.reviewers.map((reviewer) => [reviewer.tips[0].name, reviewer.own, reviewer.status]).sort()).toEqual(
        [['Anne', own === 'Anne', 'approve'], ['Bruno', own === 'Bruno', 'changes-needed']].sort(),
      );
      expect(review.hash).toBe(await publicationWorkHash(writer.doc));
    }
    writer.close();
    peer.close();
  });

  it('a saved moment reads its own opinions, with the current key, creating none', async () => {
    const { writer, journal } = await signingWriter();
    const moment = await writer.checkpoint('manual');
    const empty = await writer.versionReading(moment.id);
    expect(empty.publication).toMatchObject({ entries: [], reviewers: [] });
    expect((journal as SigningJournal).keysMade).toBe(0);
    const id = await writer.reviewPublication('approve', 'Anne', '');
    const later = await writer.checkpoint('manual');
    writer.work.scenes[0].text.insert(0, 'x');
    const reading = await writer.versionReading(later.id);
    expect(reading.publication?.reviewers).toMatchObject([{ own: true, status: 'approve', tips: [{ id }] }]);
    expect((await writer.publicationReview()).reviewers[0].status).toBe('outdated');
    writer.close();
  });
});
