import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Library, type ArchiveData, type VersionRecord, type Writer, type WriterJournal } from '../model';
import type { JournalOpener } from '../model/library';
import { journalName, openJournal } from '../model/journal';
import { decodeBase64Url, sha256Hex } from '../shared/encoding';
import { exportGenesis, genesisCertificate } from './genesisCertificate';
import { genesisPurposeArray, journalCommitment, validateGenesisSeal, type GenesisSeal } from './genesisSeal';

const moment = (id: string, head: number): VersionRecord => ({ id, head, createdAt: 1_700_000_000_000, kind: 'manual', label: 'Moment' });
const idOf = (digit: string) => `${digit.repeat(8)}-0000-4000-8000-000000000000`;

describe('journal commitment', () => {
  it('lays out one 100-byte update without moments in 149 bytes', () => {
    const bytes = new Uint8Array(100).fill(7);
    const commitment = journalCommitment({ updates: [{ head: 2 ** 32 + 5, bytes }], versions: [] });
    expect(commitment.length).toBe(27 + 4 + 12 + 100 + 4 + 2);
    const view = new DataView(commitment.buffer);
    expect(new TextDecoder().decode(commitment.subarray(0, 27))).toBe('VELM/journal-commitment/v1\0');
    expect([view.getUint32(27), view.getUint32(31), view.getUint32(35), view.getUint32(39)]).toEqual([1, 1, 5, 100]);
    expect(commitment.subarray(43, 143)).toEqual(bytes);
    expect(view.getUint32(143)).toBe(2);
    expect(new TextDecoder().decode(commitment.subarray(147))).toBe('[]');
  });

  it('orders moments by head, then tied heads by id', () => {
    const updates = [1, 2].map((head) => ({ head, bytes: new Uint8Array([head]) }));
    const data: ArchiveData = { updates, versions: [moment(idOf('c'), 2), moment(idOf('b'), 1), moment(idOf('a'), 2)] };
    const commitment = journalCommitment(data);
    const metadata = JSON.parse(new TextDecoder().decode(commitment.subarray(27 + 4 + 2 * 13 + 4)));
    expect(metadata.map((entry: unknown[]) => [entry[0], entry[1]])).toEqual([
      [idOf('b'), 1],
      [idOf('a'), 2],
      [idOf('c'), 2],
    ]);
    expect(metadata[0]).toEqual([idOf('b'), 1, 1_700_000_000_000, 'manual', 'Moment']);
  });

  it('refuses a journal whose commitment would pass 33,554,432 bytes, even when the archive is within its own bound', () => {
    const largest: ArchiveData = { updates: [{ head: 1, bytes: new Uint8Array(33_554_432 - 12) }], versions: [] };
    expect(() => journalCommitment(largest)).toThrow('VELM_GENESIS_TOO_LARGE');
    expect(() => journalCommitment({ updates: [], versions: [] })).toThrow('VELM_INVALID_ARCHIVE');
  });
});

describe('validateGenesisSeal', () => {
  const good: GenesisSeal = {
    version: 1,
    scope: 'local-unanchored',
    manuscriptHash: 'a'.repeat(64),
    journalHash: '0'.repeat(64),
    publicKey: 'B'.repeat(87),
    signature: '_'.repeat(86),
  };
  it.each<[string, unknown]>([
    ['an extra key', { ...good, extra: 1 }],
    ['a missing key', (({ signature: _, ...rest }) => rest)(good)],
    ['another version', { ...good, version: 2 }],
    ['another scope', { ...good, scope: 'anchored' }],
    ['an upper-case hash', { ...good, journalHash: 'A'.repeat(64) }],
    ['a short hash', { ...good, manuscriptHash: 'a'.repeat(63) }],
    ['an 86-character public key', { ...good, publicKey: 'B'.repeat(86) }],
    ['an 88-character public key', { ...good, publicKey: 'B'.repeat(88) }],
    ['an 87-character signature', { ...good, signature: '_'.repeat(87) }],
    ['a padded signature', { ...good, signature: `${'_'.repeat(85)}=` }],
    ['an array', [good]],
    ['null', null],
  ])('refuses %s', (_name, value) => {
    expect(() => validateGenesisSeal(value)).toThrow('VELM_INVALID_GENESIS');
  });

  it('rebuilds a seal in its key order', () => {
    const { signature, ...rest } = good;
    const shuffled = { signature, ...rest };
    expect(JSON.stringify(validateGenesisSeal(shuffled))).toBe(JSON.stringify(good));
  });
});

const libraries: Library[] = [];

/** Journals that hand out a chosen key pair, or call `onIdentity` when the key is asked for. */
class Journals {
  keyPair: CryptoKeyPair | undefined;
  onIdentity: (() => void) | undefined;
  withoutIdentity = false;
  refusing = false;
  opener: JournalOpener = async (id) => {
    const journal = await openJournal(journalName(id));
    const wrapped: WriterJournal = {
      load: (upTo) => journal.load(upTo),
      append: async (bytes) => {
        if (this.refusing) throw new Error('disk full');
        return journal.append(bytes);
      },
      close: () => journal.close(),
      history: journal.history,
      archive: journal.archive,
    };
    if (!this.withoutIdentity) {
      wrapped.identity = async () => {
        this.onIdentity?.();
        return this.keyPair ?? journal.identity();
      };
    }
    return wrapped;
  };
}

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
});
afterEach(() => {
  for (const library of libraries.splice(0)) library.close();
  vi.unstubAllGlobals();
});

async function openWith(journals: Journals): Promise<Library> {
  const library = await Library.open({ journal: journals.opener });
  libraries.push(library);
  return library;
}

function type(writer: Writer, text: string) {
  const scene = writer.work.scenes[0].text;
  scene.insert(scene.length, text);
}

describe('sealing the open work', () => {
  it('signs the saved manuscript and history with the work key; the file parses back to the same bytes', async () => {
    const journals = new Journals();
    const library = await openWith(journals);
    type(library.writer, 'La nuit tombait.');
    await library.writer.checkpoint('manual', 'Premier jet');
    const certificate = await exportGenesis(library);
    const { seal } = certificate;
    expect(new TextDecoder().decode(certificate.bytes)).toBe(JSON.stringify(validateGenesisSeal(JSON.parse(new TextDecoder().decode(certificate.bytes)))));
    expect(certificate.manuscript).toBe(library.writer.export());
    expect(certificate.manuscript).toContain('La nuit tombait.');
    expect(seal.manuscriptHash).toBe(await sha256Hex(new TextEncoder().encode(certificate.manuscript)));
    expect(seal.journalHash).toBe(await sha256Hex(journalCommitment(await library.writer.archiveData())));
    expect(certificate.revision).toBe(library.writer.changeId);

    // The signature verifies under the seal's own key, which is the work's key.
    const raw = decodeBase64Url(seal.publicKey, 65);
    const key = await crypto.subtle.importKey('raw', raw as BufferSource, { name: 'ECDSA', namedCurve: 'P-256' }, false, ['verify']);
    const signed = new TextEncoder().encode(JSON.stringify(genesisPurposeArray(seal)));
    expect(JSON.parse(new TextDecoder().decode(signed))[0]).toBe('VELM/genesis/v1');
    const verify = (bytes: Uint8Array) =>
      crypto.subtle.verify({ name: 'ECDSA', hash: 'SHA-256' }, key, decodeBase64Url(seal.signature, 64) as BufferSource, bytes as BufferSource);
    expect(await verify(signed)).toBe(true);
    expect(await verify(new TextEncoder().encode(JSON.stringify(genesisPurposeArray({ ...seal, journalHash: 'f'.repeat(64) }))))).toBe(false);
    expect(certificate.fingerprint).toBe(await sha256Hex(raw));
    const again = await exportGenesis(library);
    expect(again.seal.publicKey).toBe(seal.publicKey);
  });

  it('refuses a key pair that fails its own signature', async () => {
    const journals = new Journals();
    const library = await openWith(journals);
    const [one, two] = await Promise.all(
      [0, 1].map(() => crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify'])),
    );
    journals.keyPair = { privateKey: one.privateKey, publicKey: two.publicKey };
    await expect(exportGenesis(library)).rejects.toThrow('VELM_INVALID_GENESIS_KEYPAIR');
  });

  it('refuses a seal of a work that changed while it was sealed', async () => {
    const journals = new Journals();
    const library = await openWith(journals);
    journals.onIdentity = () => type(library.writer, ' encore');
    await expect(genesisCertificate(library.writer)).rejects.toThrow('VELM_CHANGED_DURING_GENESIS');
  });

  it('passes on the save error of a work that cannot be saved', async () => {
    const journals = new Journals();
    const library = await openWith(journals);
    journals.refusing = true;
    type(library.writer, 'perdu ?');
    await expect(genesisCertificate(library.writer)).rejects.toThrow('disk full');
    await expect(exportGenesis(library)).rejects.toThrow('disk full');
  });

  it('is unavailable on a journal that cannot sign', async () => {
    const journals = new Journals();
    journals.withoutIdentity = true;
    const library = await openWith(journals);
    await expect(exportGenesis(library)).rejects.toThrow('VELM_GENESIS_UNAVAILABLE');
  });
});
