import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { initializeWork, readWork } from './work';
import { addScene } from './operations';
import { journalName, openJournal, type Journal } from './journal';
import { SAVE_DELAY, Writer, type WriterJournal } from './writer';

// The save timer and the clock are faked; IndexedDB and Web Crypto run for real.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
});

afterEach(() => {
  vi.useRealTimers();
});

const initialize = (doc: Y.Doc) => initializeWork(doc, 'Roman', 'Chapitre I', 'Première scène');

/// How a wrapped journal answers appends: normally, refusing before storing,
/// or storing and then reporting a failure (a lost answer).
type AppendMode = 'ok' | 'refuse' | 'store-then-fail';

function wrap(journal: Journal, control: { mode: AppendMode }): WriterJournal {
  return {
    load: (upTo) => journal.load(upTo),
    append: async (bytes) => {
      if (control.mode === 'refuse') throw new Error('refused');
      await journal.append(bytes);
      if (control.mode === 'store-then-fail') throw new Error('answer lost');
    },
    close: () => journal.close(),
    history: journal.history,
    archive: journal.archive,
  };
}

/// A small deterministic generator, so a failing run can be replayed from its seed.
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { below: (n: number) => Math.floor(next() * n), chance: (p: number) => next() < p };
}

const PIECES = ['a', 'é', ' ', 'mot ', '\n', '\u{1F600}', 'cafe\u0301', 'phrase entière. '];

/// Content a reader sees, independent of Yjs internals.
const content = (doc: Y.Doc) => JSON.stringify(doc.getMap('work').toJSON());

/// True when `doc` already holds everything of `update`.
function contains(doc: Y.Doc, update: Uint8Array) {
  const copy = new Y.Doc();
  Y.applyUpdate(copy, Y.encodeStateAsUpdate(doc));
  const before = content(copy);
  Y.applyUpdate(copy, update);
  return content(copy) === before;
}

describe('Writer over the work journal', () => {
  it('stores ten keystrokes as one record and reopens them', async () => {
    const name = journalName(crypto.randomUUID());
    const writer = await Writer.open(await openJournal(name), initialize);
    const text = writer.work.scenes[0].text;
    for (const character of 'abcdefghij') text.insert(text.length, character);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY);
    await writer.flush();
    writer.close();
    const journal = await openJournal(name);
    expect(await journal.load()).toHaveLength(2);
    const reopened = await Writer.open(journal);
    expect(reopened.work.scenes[0].text.toString()).toBe('abcdefghij');
    expect(reopened.versions.map((version) => version.kind)).toEqual(['opening']);
    reopened.close();
  });

  it.each(Array.from({ length: 12 }, (_, i) => i + 1))(
    'keeps every change reported saved across random edits, failures and reopens (seed %i)',
    async (seed) => {
      const random = generator(seed);
      const name = journalName(crypto.randomUUID());
      const control = { mode: 'ok' as AppendMode };
      let writer = await Writer.open(wrap(await openJournal(name), control), initialize);
      let saved = Y.encodeStateAsUpdate(writer.doc);
      const watch = (w: Writer) =>
        w.subscribe(() => {
          // Whenever the Writer says saved, the whole document is in the journal.
          if (w.state === 'saved') saved = Y.encodeStateAsUpdate(w.doc);
        });
      watch(writer);

      for (let step = 0; step < 60; step += 1) {
        const view = writer.work;
        const active = view.scenes.filter((scene) => !scene.trashed);
        const roll = random.below(100);
        if (roll < 40) {
          const text = active[random.below(active.length)].text;
          const at = random.below(text.length + 1);
          text.insert(at, PIECES[random.below(PIECES.length)]);
        } else if (roll < 50) {
          const text = active[random.below(active.length)].text;
          if (text.length > 0) {
            const at = random.below(text.length);
            text.delete(at, 1 + random.below(Math.min(8, text.length - at)));
          }
        } else if (roll < 55) {
          addScene(writer.doc, view.chapters[0], `Scène ${step}`);
        } else if (roll < 70) {
          // Lets the save timer fire without waiting for the save: later steps land during its appends.
          await vi.advanceTimersByTimeAsync(random.below(2 * SAVE_DELAY));
        } else if (roll < 78) {
          await writer.flush();
        } else if (roll < 86) {
          control.mode = (['ok', 'ok', 'refuse', 'store-then-fail'] as const)[random.below(4)];
        } else if (roll < 90) {
          await writer.checkpoint('manual', `étape ${step}`).catch(() => undefined);
        } else {
          const settle = random.chance(0.5);
          if (settle) {
            control.mode = 'ok';
            await writer.settle();
            expect(writer.state).toBe('saved');
          }
          const before = content(writer.doc);
          writer.close();
          writer = await Writer.open(wrap(await openJournal(name), control), initialize);
          expect(contains(writer.doc, saved)).toBe(true);
          if (settle) expect(content(writer.doc)).toBe(before);
          expect(() => readWork(writer.doc)).not.toThrow();
          saved = Y.encodeStateAsUpdate(writer.doc);
          watch(writer);
        }
      }
      control.mode = 'ok';
      await writer.settle();
      const final = content(writer.doc);
      writer.close();
      const reopened = await Writer.open(await openJournal(name));
      expect(content(reopened.doc)).toBe(final);
      reopened.close();
    },
  );
});
