import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { BASE_IDS, baseFixture } from './fixtures/base';
import { documentFromFixture } from './fixtures/documents';
import { countWords } from './manuscript';
import { addScene, setSceneTrashed } from './operations';
import type { SceneView } from './work';
import { createWordTally, type WordTally } from './word-tally';
import { Writer, type WriterJournal } from './writer';

// The base work: A "Premier texte." and B "Deuxième texte." live, C in the trash.
async function openBase(): Promise<Writer> {
  const update = Y.encodeStateAsUpdate(documentFromFixture(baseFixture()));
  const journal: WriterJournal = { load: async () => [update], append: async () => undefined, close: () => undefined };
  return Writer.open(journal);
}

const scene = (writer: Writer, id: string) => writer.work.scenes.find((candidate) => candidate.id === id)!;
const textOf = (writer: Writer, id: string) => scene(writer, id).text;

/** The figures read afresh from every text, for comparison. */
function reference(writer: Writer, active: SceneView | undefined, activeWords: number) {
  const live = writer.work.scenes.filter((candidate) => !candidate.trashed);
  const words = live.reduce((sum, candidate) => sum + (candidate.id === active?.id ? activeWords : countWords(candidate.text.toString())), 0);
  return { words, scenes: live.length };
}

let writer: Writer | undefined;
let tally: WordTally | undefined;
afterEach(() => {
  tally?.close();
  writer?.close();
});

describe('createWordTally', () => {
  it('keeps the words and scenes outside the trash through edits, trashing and a change of active scene', async () => {
    writer = await openBase();
    const open = writer;
    tally = createWordTally(open);
    const { sceneA: A, sceneB: B, sceneC: C } = BASE_IDS;
    // Each step changes the work, then names the active scene and the editor's count of it.
    const steps: [string, () => void, string | undefined, number, { words: number; scenes: number }][] = [
      ['no active scene', () => undefined, undefined, 0, { words: 4, scenes: 2 }],
      ['the editor counting for A', () => undefined, A, 7, { words: 9, scenes: 2 }],
      ['B edited elsewhere, as a remote update would', () => textOf(open, B).insert(0, 'Un autre '), A, 7, { words: 11, scenes: 2 }],
      ['A typed into, its count from the editor', () => textOf(open, A).insert(0, 'Encore un '), A, 4, { words: 8, scenes: 2 }],
      ['B made active: A counted again from its text', () => undefined, B, 9, { words: 13, scenes: 2 }],
      ['A in the trash', () => setSceneTrashed(open.doc, A, true), B, 9, { words: 9, scenes: 1 }],
      ['C restored', () => setSceneTrashed(open.doc, C, false), B, 9, { words: 10, scenes: 2 }],
      ['a new empty scene', () => void addScene(open.doc, 'Un', 'D'), B, 9, { words: 10, scenes: 3 }],
      ['C edited while B is active', () => textOf(open, C).delete(0, textOf(open, C).length), B, 9, { words: 9, scenes: 3 }],
      ['no active scene again: B from its own text', () => undefined, undefined, 0, { words: 4, scenes: 3 }],
    ];
    for (const [name, change, activeId, activeWords, expected] of steps) {
      change();
      const active = activeId === undefined ? undefined : scene(open, activeId);
      const figures = tally.figures(active, activeWords);
      expect(figures, name).toEqual(expected);
      expect(figures, name).toEqual(reference(open, active, activeWords));
    }
  });

  it('counts a trashed scene passed as active as not there', async () => {
    writer = await openBase();
    tally = createWordTally(writer);
    expect(tally.figures(scene(writer, BASE_IDS.sceneC), 50)).toEqual({ words: 4, scenes: 2 });
  });

  it('stops following the texts once closed', async () => {
    writer = await openBase();
    tally = createWordTally(writer);
    expect(tally.figures().words).toBe(4);
    tally.close();
    textOf(writer, BASE_IDS.sceneB).insert(0, 'Trois mots de plus ');
    // The closed tally keeps its last sum: it no longer hears the document.
    expect(tally.figures().words).toBe(4);
  });
});
