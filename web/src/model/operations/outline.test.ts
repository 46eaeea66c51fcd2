import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { SCENE_CAPACITY, buildSceneMap, initializeWork, readWork, workMapOf } from '../work';
import { SCENE_TITLE_REQUIRED, createScene } from './outline';

function trashedWork(dropChapters: boolean) {
  const document = new Y.Doc();
  initializeWork(document, 'Essai', 'Prologue', 'Ouverture');
  const map = workMapOf(document);
  document.transact(() => {
    for (const scene of (map.get('scenes') as Y.Array<Y.Map<unknown>>).toArray()) scene.set('trashed', true);
    if (dropChapters) (map.get('chapters') as Y.Array<string>).delete(0, 1);
  });
  return document;
}

const updatesOf = (document: Y.Doc) => {
  const seen: unknown[] = [];
  document.on('afterTransaction', (transaction: Y.Transaction) => seen.push(transaction.origin));
  return seen;
};

describe('scene creation in an empty manuscript', () => {
  it('adds the scene to the first chapter, after every scene', () => {
    const document = trashedWork(false);
    const id = createScene(document, '  La suite  ', 'Chapitre I');
    const work = readWork(document);
    const scene = work.scenes.find((candidate) => candidate.id === id)!;
    expect(scene).toMatchObject({ title: 'La suite', chapter: 'Prologue', trashed: false });
    expect(work.scenes.at(-1)!.id).toBe(id);
    expect(work.chapters).toEqual(['Prologue']);
  });

  it('plans a chapter when the work has none, in one change of the structure', () => {
    const document = trashedWork(true);
    const origins = updatesOf(document);
    const id = createScene(document, 'Début', 'Chapter I');
    const work = readWork(document);
    expect(work.chapters).toEqual(['Chapter I']);
    expect(work.scenes.find((scene) => scene.id === id)).toMatchObject({ title: 'Début', chapter: 'Chapter I', trashed: false });
    expect(origins).toEqual(['structure']);
  });

  it.each(['', '   ', '\n\t'])('refuses the blank title %j and changes nothing', (title) => {
    const document = trashedWork(true);
    const before = Y.encodeStateAsUpdate(document);
    expect(() => createScene(document, title, 'Chapitre I')).toThrow(SCENE_TITLE_REQUIRED);
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), before)).toBe(0);
  });

  it('refuses a work at its scene capacity before adding the chapter', () => {
    const document = trashedWork(true);
    const scenes = workMapOf(document).get('scenes') as Y.Array<Y.Map<unknown>>;
    document.transact(() =>
      scenes.push(Array.from({ length: SCENE_CAPACITY - 1 }, (_, i) => buildSceneMap(`s${i}`, `S${i}`, 'Prologue', '', { trashed: true }))),
    );
    expect(readWork(document).scenes.length).toBe(SCENE_CAPACITY);
    const before = Y.encodeStateAsUpdate(document);
    expect(() => createScene(document, 'Encore', 'Chapitre I')).toThrow('VELM_WORK_CAPACITY');
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), before)).toBe(0);
  });
});
