// Test page for the work journal: writes a journal as a Writer would, reads it back, and looks at every
// value IndexedDB holds, past the journal layer.
import * as Y from 'yjs';
import { encodeBase64Url } from '../../src/shared/encoding';
import { openJournal, replayUpdates } from '../../src/model/journal';
import { eachStoredValue, sealedShape, search, storePlain } from './stores';

/** Types `words` into a scene, one saved update per word, then records a moment and the signing key. */
async function write(name: string, words: string[], label: string) {
  const journal = await openJournal(name);
  try {
    const doc = new Y.Doc();
    const updates: Uint8Array[] = [];
    doc.on('update', (update: Uint8Array) => updates.push(update));
    const text = doc.getText('scene');
    for (const word of words) text.insert(text.length, text.length ? ` ${word}` : word);
    for (const update of updates) await journal.append(update);
    const moment = await journal.history.mark('manual', label);
    await journal.identity();
    return { updates: updates.length, head: moment.head };
  } finally {
    journal.close();
  }
}

async function read(name: string) {
  const journal = await openJournal(name, { existingOnly: true });
  try {
    const doc = new Y.Doc();
    await replayUpdates(doc, await journal.load());
    const versions = await journal.history.list();
    const archive = await journal.archive.read();
    const signer = await journal.signingPublicKey();
    return {
      text: doc.getText('scene').toString(),
      versions: versions.map(({ head, kind, label }) => ({ head, kind, label })),
      heads: archive.updates.map((update) => update.head),
      signer: signer ? { type: signer.type, algorithm: signer.algorithm } : null,
    };
  } finally {
    journal.close();
  }
}

type Found = { database: string; store: string; key: string; path: string };

/** Reads every key and value of every store of every database of the origin. */
async function inspect(needles: string[]) {
  const found: Found[] = [];
  const records: ({ database: string; store: string; key: unknown } & ReturnType<typeof sealedShape>)[] = [];
  const keys: { database: string; entry: string; type: string; extractable: boolean; algorithm: unknown; usages: string[] }[] = [];
  await eachStoredValue(({ database, store, key, value }) => {
    const paths: string[] = [];
    search(key, needles, 'key', paths);
    search(value, needles, 'value', paths);
    for (const path of paths) found.push({ database, store, key: String(key), path });
    const describe = (entry: string, k: CryptoKey) =>
      keys.push({ database, entry, type: k.type, extractable: k.extractable, algorithm: k.algorithm, usages: [...k.usages] });
    if (value instanceof CryptoKey) describe(String(key), value);
    else if (value?.privateKey instanceof CryptoKey) describe(`${String(key)}.privateKey`, value.privateKey);
    else if (store === 'updates' || store === 'versions') records.push({ database, store, key, ...sealedShape(value) });
  });
  return { found, records, keys };
}

/** Tries an existing-only open of `name`; answers the refusal and the databases left afterwards. */
async function openMissing(name: string) {
  const error = await openJournal(name, { existingOnly: true }).then(
    (journal) => (journal.close(), 'opened'),
    (failure: Error) => failure.message,
  );
  return { error, names: (await indexedDB.databases()).map((info) => info.name) };
}

/** The raw public key of the journal's signing pair, created on first need. */
async function identityKey(name: string) {
  const journal = await openJournal(name);
  try {
    const pair = await journal.identity();
    return encodeBase64Url(new Uint8Array(await crypto.subtle.exportKey('raw', pair.publicKey)));
  } finally {
    journal.close();
  }
}

Object.assign(globalThis, { velmJournalTest: { write, read, inspect, storePlain, openMissing, identityKey } });
document.body.dataset.ready = 'true';
