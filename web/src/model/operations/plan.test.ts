import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { EPISODE_SEASON_KEY, SEASON_RANK_KEY, SEASON_TITLE_KEY, buildSceneMap, initializeWork, readWork, workMapOf } from '../work';
import { renameScene } from './outline';
import {
  addPlanChapter,
  addSeason,
  moveChapter,
  moveScene,
  moveSeasonBefore,
  planUndoManager,
  renameSeason,
  setStructureKind,
} from './plan';

const S1 = '00000000-0000-4000-8000-000000000001';
const S2 = '00000000-0000-4000-8000-000000000002';
const S3 = '00000000-0000-4000-8000-000000000003';

// Chapters A (a1, a2, a3 and a trashed t), B (b1) and the empty C; a series puts A and B in S1, C in
// S2, with an empty S3.
function work(series = false) {
  const document = new Y.Doc();
  initializeWork(document, 'Essai', 'A', 'a0');
  const map = workMapOf(document);
  const scenes = map.get('scenes') as Y.Array<Y.Map<unknown>>;
  document.transact(() => {
    scenes.delete(0, scenes.length);
    (map.get('chapters') as Y.Array<string>).push(['B', 'C']);
    scenes.push([
      buildSceneMap('a1', 'a1', 'A', '', { position: 0 }),
      buildSceneMap('t', 't', 'A', '', { position: 512, trashed: true }),
      buildSceneMap('a2', 'a2', 'A', '', { position: 1024 }),
      buildSceneMap('a3', 'a3', 'A', '', { position: 2048 }),
      buildSceneMap('b1', 'b1', 'B', '', { position: 5000 }),
    ]);
    if (!series) return;
    map.set('series-kind', 'series');
    for (const [id, title, rank] of [[S1, 'Un', 0], [S2, 'Deux', 1024], [S3, 'Trois', 2048]] as const) {
      map.set(SEASON_TITLE_KEY + id, title);
      map.set(SEASON_RANK_KEY + id, rank);
    }
    map.set(EPISODE_SEASON_KEY + 'A', S1);
    map.set(EPISODE_SEASON_KEY + 'B', S1);
    map.set(EPISODE_SEASON_KEY + 'C', S2);
  });
  return document;
}

const origins = (document: Y.Doc) => {
  const seen: unknown[] = [];
  document.on('afterTransaction', (transaction: Y.Transaction) => seen.push(transaction.origin));
  return seen;
};
const outline = (document: Y.Doc) => {
  const view = readWork(document);
  return {
    chapters: view.chapters,
    scenes: Object.fromEntries(view.chapters.map((chapter) => [chapter, view.scenes.filter((s) => s.chapter === chapter && !s.trashed).map((s) => s.id)])),
    seasons: view.series?.seasons.map((season) => season.title),
  };
};
const positions = (document: Y.Doc) => Object.fromEntries(readWork(document).scenes.map((scene) => [scene.id, scene.position]));

type Move = (document: Y.Doc) => boolean;
const moves: { name: string; series?: boolean; move: Move; expected: Partial<ReturnType<typeof outline>> }[] = [
  { name: 'a scene up within its chapter', move: (d) => moveScene(d, 'a3', 'A', 'a1'), expected: { scenes: { A: ['a3', 'a1', 'a2'], B: ['b1'], C: [] } } },
  { name: 'a scene to its chapter’s end', move: (d) => moveScene(d, 'a1', 'A', null), expected: { scenes: { A: ['a2', 'a3', 'a1'], B: ['b1'], C: [] } } },
  { name: 'a scene into an empty chapter', move: (d) => moveScene(d, 'a2', 'C', null), expected: { scenes: { A: ['a1', 'a3'], B: ['b1'], C: ['a2'] } } },
  { name: 'a scene before another chapter’s scene', move: (d) => moveScene(d, 'a1', 'B', 'b1'), expected: { scenes: { A: ['a2', 'a3'], B: ['a1', 'b1'], C: [] } } },
  { name: 'a chapter before another', move: (d) => moveChapter(d, 'C', 'A'), expected: { chapters: ['C', 'A', 'B'] } },
  { name: 'a chapter to the end', move: (d) => moveChapter(d, 'A', null), expected: { chapters: ['B', 'C', 'A'] } },
  { name: 'an episode within its season', series: true, move: (d) => moveChapter(d, 'B', 'A'), expected: { chapters: ['B', 'A', 'C'] } },
  { name: 'an episode to its season’s end', series: true, move: (d) => moveChapter(d, 'A', null), expected: { chapters: ['B', 'A', 'C'] } },
  { name: 'a scene into another season’s episode', series: true, move: (d) => moveScene(d, 'b1', 'C', null), expected: { scenes: { A: ['a1', 'a2', 'a3'], B: [], C: ['b1'] } } },
  { name: 'a season before another', series: true, move: (d) => moveSeasonBefore(d, S3, S1), expected: { seasons: ['Trois', 'Un', 'Deux'] } },
  { name: 'a season to the end', series: true, move: (d) => moveSeasonBefore(d, S1, null), expected: { seasons: ['Deux', 'Trois', 'Un'] } },
];

describe('plan moves', () => {
  it.each(moves)('moves $name in one "plan-move" change that one undo takes back exactly', ({ series, move, expected }) => {
    const document = work(series);
    const before = outline(document);
    const stored = positions(document);
    const undo = planUndoManager(document);
    const seen = origins(document);
    expect(move(document)).toBe(true);
    expect(seen).toEqual(['plan-move']);
    expect(outline(document)).toMatchObject(expected);
    undo.undo();
    expect(outline(document)).toEqual(before);
    expect(positions(document)).toEqual(stored);
    expect(undo.undoStack.length).toBe(0);
  });

  const noMoves: { name: string; series?: boolean; move: Move }[] = [
    { name: 'a scene before itself', move: (d) => moveScene(d, 'a2', 'A', 'a2') },
    { name: 'a scene before its next neighbour', move: (d) => moveScene(d, 'a1', 'A', 'a2') },
    { name: 'the last scene to its chapter’s end', move: (d) => moveScene(d, 'a3', 'A', null) },
    { name: 'a chapter before itself', move: (d) => moveChapter(d, 'B', 'B') },
    { name: 'a chapter before its next neighbour', move: (d) => moveChapter(d, 'A', 'B') },
    { name: 'the last episode of a season to its end', series: true, move: (d) => moveChapter(d, 'B', null) },
    { name: 'a season before itself', series: true, move: (d) => moveSeasonBefore(d, S2, S2) },
    { name: 'the last season to the end', series: true, move: (d) => moveSeasonBefore(d, S3, null) },
  ];
  it.each(noMoves)('moving $name writes nothing', ({ series, move }) => {
    const document = work(series);
    const state = Y.encodeStateAsUpdate(document);
    const seen = origins(document);
    expect(move(document)).toBe(false);
    expect(seen).toEqual([]);
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), state)).toBe(0);
  });

  const refusals: { name: string; series?: boolean; move: Move; error: string }[] = [
    { name: 'a trashed scene', move: (d) => moveScene(d, 't', 'B', null), error: 'Scene not found.' },
    { name: 'an unknown scene', move: (d) => moveScene(d, 'zz', 'B', null), error: 'Scene not found.' },
    { name: 'a scene into an unknown chapter', move: (d) => moveScene(d, 'a1', 'Z', null), error: 'Chapter not found.' },
    { name: 'a scene before a trashed one', move: (d) => moveScene(d, 'a1', 'A', 't'), error: 'Scene not found.' },
    { name: 'a scene before a scene of another chapter', move: (d) => moveScene(d, 'a1', 'C', 'b1'), error: 'VELM_INVALID_SCENE_MOVE' },
    { name: 'an unknown chapter', move: (d) => moveChapter(d, 'Z', null), error: 'Chapter not found.' },
    { name: 'a chapter before an unknown one', move: (d) => moveChapter(d, 'A', 'Z'), error: 'Chapter not found.' },
    { name: 'an episode into another season', series: true, move: (d) => moveChapter(d, 'A', 'C'), error: 'VELM_INVALID_CHAPTER_MOVE' },
    { name: 'an unknown season', series: true, move: (d) => moveSeasonBefore(d, S1, 'x'), error: 'Season not found.' },
    { name: 'a season of a work without seasons', move: (d) => moveSeasonBefore(d, S1, null), error: 'VELM_NOT_SERIES' },
  ];
  it.each(refusals)('refuses $name and writes nothing', ({ series, move, error }) => {
    const document = work(series);
    const state = Y.encodeStateAsUpdate(document);
    expect(() => move(document)).toThrow(error);
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), state)).toBe(0);
  });

  it('renumbers only the destination chapter, leaving the source’s and the trashed scene’s positions', () => {
    const document = work();
    moveScene(document, 'b1', 'A', 'a2');
    expect(positions(document)).toEqual({ a1: 0, t: 512, b1: 1024, a2: 2048, a3: 3072 });
    moveScene(document, 'a2', 'C', null);
    expect(positions(document)).toMatchObject({ a1: 0, t: 512, b1: 1024, a3: 3072, a2: 0 });
  });

  it('undoes the last move only, and never a rename or a creation', () => {
    const document = work();
    const undo = planUndoManager(document);
    moveChapter(document, 'C', 'A');
    moveScene(document, 'a1', 'C', null);
    renameScene(document, 'a2', 'Renommée');
    addPlanChapter(document, 'D', null);
    undo.undo();
    const after = outline(document);
    expect(after.chapters).toEqual(['C', 'A', 'B', 'D']);
    expect(after.scenes.C).toEqual([]);
    expect(readWork(document).scenes.find((scene) => scene.id === 'a2')!.title).toBe('Renommée');
    expect(undo.undoStack.length).toBe(1);
  });
});

describe('seasons and structure kind', () => {
  it('puts every chapter in one first season and creates no second one on later switches', () => {
    const document = work();
    const seen = origins(document);
    setStructureKind(document, 'series', ' Saison 1 ');
    const first = readWork(document).series!;
    expect(first.seasons.map((season) => season.title)).toEqual(['Saison 1']);
    expect(Object.values(first.episodeSeasons)).toEqual(Array(3).fill(first.seasons[0].id));
    setStructureKind(document, 'chapters', 'Saison 1');
    expect(readWork(document).series).toBeUndefined();
    setStructureKind(document, 'mini-series', 'Saison 1');
    expect(readWork(document).series).toEqual({ ...first, kind: 'mini-series' });
    expect(seen).toEqual(['structure', 'structure', 'structure']);
  });

  it.each([
    ['an unknown kind', 'novel', 'Saison 1'],
    ['a blank first season', 'series', '  '],
  ])('refuses %s and writes nothing', (_, kind, title) => {
    const document = work();
    const state = Y.encodeStateAsUpdate(document);
    expect(() => setStructureKind(document, kind as 'series', title)).toThrow('VELM_INVALID_SERIES');
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), state)).toBe(0);
  });

  it('adds seasons after the highest rank, the first at 0, and refuses repeated titles', () => {
    const document = work();
    setStructureKind(document, 'series', 'Saison 1');
    const map = workMapOf(document);
    const id = addSeason(document, ' Deux ');
    expect(map.get(SEASON_RANK_KEY + id)).toBe(1024);
    expect(() => addSeason(document, 'Deux')).toThrow('VELM_INVALID_SEASON');
    expect(() => addSeason(document, 'x'.repeat(161))).toThrow('VELM_INVALID_SEASON');
    expect(() => addSeason(work(), 'Un')).toThrow('VELM_NOT_SERIES');
    // With the seasons' keys gone but the kind kept, a new first season is ranked 0.
    const bare = work();
    workMapOf(bare).set('series-kind', 'series');
    expect(workMapOf(bare).get(SEASON_RANK_KEY + addSeason(bare, 'Un'))).toBe(0);
  });

  it('renames a season unless another holds the title', () => {
    const document = work(true);
    renameSeason(document, S2, ' Deuxième ');
    expect(readWork(document).series!.seasons.map((season) => season.title)).toEqual(['Un', 'Deuxième', 'Trois']);
    expect(() => renameSeason(document, S2, 'Un')).toThrow('VELM_INVALID_SEASON');
    expect(() => renameSeason(document, 'x', 'Quatre')).toThrow('Season not found.');
  });

  it('adds an episode to the chosen season', () => {
    const document = work(true);
    const id = addPlanChapter(document, 'D', S3);
    expect(readWork(document).series!.episodeSeasons[id]).toBe(S3);
    expect(() => addPlanChapter(document, 'D', S3)).toThrow('Choose a unique chapter title.');
  });
});
