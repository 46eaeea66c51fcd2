// The words and scenes of a work outside the trash, kept between renders so that a keystroke costs the
// texts it changed rather than a pass over every scene (a work holds up to 10,000).
import type * as Y from 'yjs';
import type { SceneView, WorkView } from './work';
import type { Writer } from './writer';

/** Words and scenes of the work outside the trash. */
export interface WordFigures {
  words: number;
  scenes: number;
}

/** A running tally over one Writer's work; `close` stops it listening. */
export interface WordTally {
  /**
   * The present figures: each scene counts with the Writer's cached count, except `active`, which
   * counts with `activeWords` (the editor's live count of that scene's text).
   */
  figures(active?: SceneView, activeWords?: number): WordFigures;
  close(): void;
}

/**
 * Starts a tally over `writer`. The sum is rebuilt when the work's view changes (a scene added,
 * trashed or moved); otherwise only the texts a transaction touched are counted again, once, the next
 * time the figures are read.
 */
export function createWordTally(writer: Writer): WordTally {
  let view: WorkView | undefined;
  let sum = 0;
  let scenes = 0;
  // The count of each live scene text as included in `sum`.
  const counted = new Map<Y.Text, number>();
  // Live texts changed since they were counted.
  const stale = new Set<Y.Text>();

  const onTransaction = (transaction: Y.Transaction) => {
    for (const type of transaction.changed.keys()) {
      // Only the live scene texts are in `counted`; any other type is not looked at.
      const text = type as unknown as Y.Text;
      if (counted.has(text)) stale.add(text);
    }
  };
  writer.doc.on('afterTransaction', onTransaction);

  const rebuild = (work: WorkView) => {
    view = work;
    sum = 0;
    scenes = 0;
    counted.clear();
    stale.clear();
    for (const scene of work.scenes) {
      if (scene.trashed) continue;
      const count = writer.words(scene.text);
      counted.set(scene.text, count);
      sum += count;
      scenes += 1;
    }
  };

  return {
    figures(active, activeWords = 0) {
      const work = writer.work;
      if (work !== view) rebuild(work);
      const live = active !== undefined && !active.trashed && counted.has(active.text) ? active.text : undefined;
      // The active text is left stale: the editor's count stands in for it.
      for (const text of stale) {
        if (text === live) continue;
        const count = writer.words(text);
        sum += count - counted.get(text)!;
        counted.set(text, count);
        stale.delete(text);
      }
      const words = live === undefined ? sum : sum - counted.get(live)! + activeWords;
      return { words, scenes };
    },
    close() {
      writer.doc.off('afterTransaction', onTransaction);
    },
  };
}
