import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { buildSceneMap, readWork, workMapOf, type WorkView } from '../../model/work';
import { activeSceneOf, neighboursOf, timelineSceneOf } from './scenes';

interface SceneSpec {
  id: string;
  chapter: string;
  position: number;
  trashed?: boolean;
  text?: string;
}

/** A work whose scene order (position) differs from the chapters' reading order. */
function work(chapters: string[], scenes: SceneSpec[]): WorkView {
  const document = new Y.Doc();
  const map = workMapOf(document);
  document.transact(() => {
    map.set('version', 1);
    map.set('id', '0b2f1c1e-8a55-4a4e-9c3d-2f4a8b6c7d10');
    map.set('title', 'Essai');
    map.set('chapters', Y.Array.from(chapters));
    map.set(
      'scenes',
      Y.Array.from(
        scenes.map((scene) =>
          buildSceneMap(scene.id, scene.id.toUpperCase(), scene.chapter, scene.text ?? '', { trashed: scene.trashed, position: scene.position }),
        ),
      ),
    );
  });
  return readWork(document);
}

// Chapter "two" is read before "one"; inside each, scenes go by position.
const sample = work(
  ['two', 'one'],
  [
    { id: 'a', chapter: 'one', position: 1 },
    { id: 'b', chapter: 'two', position: 2, trashed: true },
    { id: 'c', chapter: 'two', position: 3 },
    { id: 'd', chapter: 'one', position: 4 },
    { id: 'e', chapter: 'two', position: 5 },
    { id: 'f', chapter: 'gone', position: 6 },
  ],
);

describe('active scene', () => {
  it.each([
    ['d', 'd'],
    ['b', 'a'],
    ['missing', 'a'],
    [null, 'a'],
  ])('selected %s gives %s', (selected, expected) => {
    expect(activeSceneOf(sample, selected)?.id).toBe(expected);
  });

  it('is none when every scene is in the trash, while the history still reads the first scene', () => {
    const trashed = work(['one'], [
      { id: 'x', chapter: 'one', position: 2, trashed: true },
      { id: 'w', chapter: 'one', position: 1, trashed: true },
    ]);
    const active = activeSceneOf(trashed, 'x');
    expect(active).toBeUndefined();
    expect(timelineSceneOf(trashed, active)?.id).toBe('w');
    expect(timelineSceneOf(sample, activeSceneOf(sample, 'd'))?.id).toBe('d');
  });
});

describe('neighbours', () => {
  it.each([
    // reading order: c, e (chapter two, b trashed), a, d (chapter one); f's chapter is not listed
    ['c', undefined, 'e'],
    ['e', 'c', 'a'],
    ['a', 'e', 'd'],
    ['d', 'a', undefined],
    ['f', undefined, undefined],
  ])('of %s are %s and %s', (id, previous, next) => {
    const found = neighboursOf(sample, sample.scenes.find((scene) => scene.id === id));
    expect([found.previous?.id, found.next?.id]).toEqual([previous, next]);
  });

  it('are none without an active scene', () => {
    expect(neighboursOf(sample, undefined)).toEqual({});
  });
});
