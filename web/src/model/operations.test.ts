import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { BASE_IDS, baseFixture, seriesFixture } from './fixtures/base';
import { documentFromFixture, type WorkFixture } from './fixtures/documents';
import {
  addChapter,
  addScene,
  appendDraft,
  assignEpisodeSeason,
  cutTitle,
  numberRepeatedChapters,
  buildForkDocument,
  findScene,
  forkSnapshot,
  getReference,
  importIntoEmptyWork,
  moveSeason,
  nextScenePosition,
  outlineSnapshot,
  planChapter,
  renameChapter,
  renameScene,
  replaceSeries,
  restoreReferences,
  restoreWorkSnapshot,
  setSceneTrashed,
  setWorkDetails,
  setWorkTitle,
  validateForkTitle,
  workSnapshot,
  applyOutline,
  type ManuscriptDraft,
  type OutlineSnapshot,
  type WorkSnapshot,
} from './operations';
import { isUuidText, readWork, workIdentity, type Series } from './work';

const S1 = BASE_IDS.seasonOne;
const S2 = BASE_IDS.seasonTwo;
const S3 = '53535353-0000-4000-8000-000000000003';
const UNKNOWN = '99999999-0000-4000-8000-000000000009';

function work(edit?: (fixture: WorkFixture) => void, make: () => WorkFixture = baseFixture): Y.Doc {
  const fixture = make();
  edit?.(fixture);
  return documentFromFixture(fixture);
}

const series = () => work(undefined, seriesFixture);

function workMap(document: Y.Doc): Y.Map<unknown> {
  return document.getMap<unknown>('work');
}

function sceneMapsOf(document: Y.Doc): Y.Map<unknown>[] {
  return (workMap(document).get('scenes') as Y.Array<Y.Map<unknown>>).toArray();
}

/// Records the origin of every update the document emits.
function watch(document: Y.Doc): unknown[] {
  const origins: unknown[] = [];
  document.on('update', (_update: Uint8Array, origin: unknown) => origins.push(origin));
  return origins;
}

function draft(chapters: Array<[string, number]>, title = 'Brouillon'): ManuscriptDraft {
  return {
    title,
    chapters: chapters.map(([chapter, scenes]) => ({
      title: chapter,
      scenes: Array.from({ length: scenes }, (_, index) => ({ title: `${chapter} ${index}`, text: `Texte ${index}` })),
    })),
  };
}

const baseOutline = (): OutlineSnapshot => outlineSnapshot(readWork(work()));
const outlineWith = (edit: (outline: Record<string, unknown>) => void) => {
  const outline = baseOutline() as unknown as Record<string, unknown>;
  edit(outline);
  return outline as unknown as OutlineSnapshot;
};

const manyScenes = (count: number) => (fixture: WorkFixture) => {
  fixture.scenes = Array.from({ length: count }, (_, index) => ({
    id: `s${index}`,
    chapter: 'Un',
    title: 'S',
    trashed: false,
    position: index * 1024,
    text: '',
  }));
};

describe('refused operations leave the document untouched', () => {
  type Case = [string, () => Y.Doc, (document: Y.Doc) => unknown, string];
  const cases: Case[] = [
    // Outlines
    ['outline with bad details', work, (d) => applyOutline(d, outlineWith((o) => (o.details = { language: 'de' }))), 'VELM_INVALID_WORK_DETAILS'],
    [
      'outline with a season of an unknown chapter',
      work,
      (d) =>
        applyOutline(
          d,
          outlineWith((o) => (o.series = { kind: 'series', seasons: [{ id: S1, title: 'S' }], episodeSeasons: { Trois: S1 } })),
        ),
      'VELM_INVALID_SERIES',
    ],
    ['outline titles of an unknown chapter', work, (d) => applyOutline(d, outlineWith((o) => (o.chapterTitles = { Trois: 'x' }))), 'VELM_INVALID_OUTLINE'],
    ['outline with a blank chapter title', work, (d) => applyOutline(d, outlineWith((o) => (o.chapterTitles = { Un: ' ' }))), 'VELM_INVALID_OUTLINE'],
    ['outline titles as an array', work, (d) => applyOutline(d, outlineWith((o) => (o.chapterTitles = []))), 'VELM_INVALID_OUTLINE'],
    ['outline title that is a number', work, (d) => applyOutline(d, outlineWith((o) => (o.title = 1))), 'VELM_INVALID_OUTLINE'],
    ['outline that is not an object', work, (d) => applyOutline(d, null as unknown as OutlineSnapshot), 'VELM_INVALID_OUTLINE'],
    ['outline without scene', work, (d) => applyOutline(d, outlineWith((o) => (o.scenes = []))), 'VELM_INVALID_OUTLINE'],
    ['outline with a blank chapter', work, (d) => applyOutline(d, outlineWith((o) => (o.chapters = ['Un', 'Deux', ' ']))), 'VELM_INVALID_OUTLINE'],
    ['outline with a repeated chapter', work, (d) => applyOutline(d, outlineWith((o) => (o.chapters = ['Un', 'Deux', 'Un']))), 'VELM_INVALID_OUTLINE'],
    [
      'outline with a repeated scene',
      work,
      (d) => applyOutline(d, outlineWith((o) => (o.scenes = [...(o.scenes as unknown[]), (o.scenes as unknown[])[0]]))),
      'VELM_INVALID_OUTLINE',
    ],
    [
      'outline naming no live scene',
      work,
      (d) => applyOutline(d, outlineWith((o) => ((o.scenes as Array<{ id: string }>)[0].id = UNKNOWN))),
      'VELM_INVALID_OUTLINE',
    ],
    [
      'outline scene title that is a number',
      work,
      (d) => applyOutline(d, outlineWith((o) => ((o.scenes as Array<{ title: unknown }>)[0].title = 5))),
      'VELM_INVALID_OUTLINE',
    ],
    [
      'outline trashed flag as text',
      work,
      (d) => applyOutline(d, outlineWith((o) => ((o.scenes as Array<{ trashed: unknown }>)[0].trashed = 'no'))),
      'VELM_INVALID_OUTLINE',
    ],
    [
      'outline live scene in a missing chapter',
      work,
      (d) => applyOutline(d, outlineWith((o) => (o.chapters = ['Deux']))),
      'VELM_INVALID_OUTLINE',
    ],
    [
      'outline over a work whose live scenes share an id',
      () => work((f) => (f.scenes[1].id = BASE_IDS.sceneA)),
      (d) => applyOutline(d, outlineWith((o) => (o.scenes = [(o.scenes as unknown[])[0]]))),
      'VELM_INVALID_OUTLINE',
    ],
    [
      'outline growing past 2000 chapters',
      work,
      (d) => applyOutline(d, outlineWith((o) => (o.chapters = ['Un', 'Deux', ...Array.from({ length: 1999 }, (_, i) => `C${i}`)]))),
      'VELM_WORK_CAPACITY',
    ],
    // Work snapshots and cards
    [
      'snapshot scene without text',
      work,
      (d) => {
        const snapshot = workSnapshot(readWork(d)) as unknown as { scenes: Array<Record<string, unknown>> };
        delete snapshot.scenes[1].text;
        restoreWorkSnapshot(d, snapshot as unknown as WorkSnapshot);
      },
      'VELM_INVALID_WORK_SNAPSHOT',
    ],
    [
      'snapshot naming no live scene',
      work,
      (d) => {
        const snapshot = workSnapshot(readWork(d));
        snapshot.scenes[0].id = UNKNOWN;
        restoreWorkSnapshot(d, snapshot);
      },
      'VELM_INVALID_WORK_SNAPSHOT',
    ],
    [
      'snapshot with an unknown card',
      work,
      (d) => {
        const snapshot = workSnapshot(readWork(d));
        snapshot.references![0].id = UNKNOWN;
        restoreWorkSnapshot(d, snapshot);
      },
      'VELM_INVALID_REFERENCE',
    ],
    [
      'snapshot with a bad outline after valid texts',
      work,
      (d) => restoreWorkSnapshot(d, { ...workSnapshot(readWork(d)), title: 7 } as unknown as WorkSnapshot),
      'VELM_INVALID_OUTLINE',
    ],
    [
      'cards with a repeated id',
      work,
      (d) => {
        const card = workSnapshot(readWork(d)).references![0];
        restoreReferences(d, [card, card]);
      },
      'VELM_INVALID_REFERENCE',
    ],
    [
      'a card with a blank title',
      work,
      (d) => restoreReferences(d, [{ ...workSnapshot(readWork(d)).references![0], title: ' ' }]),
      'VELM_INVALID_REFERENCE',
    ],
    ['cards that are not an array', work, (d) => restoreReferences(d, {} as never), 'VELM_INVALID_REFERENCE'],
    ['an unknown card', work, (d) => getReference(d, UNKNOWN), 'VELM_REFERENCE_NOT_FOUND'],
    // Scenes and chapters
    ['a scene in an unknown chapter', work, (d) => addScene(d, 'Trois', 'x'), 'Chapter not found.'],
    ['a scene in a chapter no longer listed', () => work((f) => (f.chapters = ['Un'])), (d) => addScene(d, 'Deux', 'x'), 'Chapter not found.'],
    ['the 10001st scene', () => work(manyScenes(10_000)), (d) => addScene(d, 'Un', 'x'), 'VELM_WORK_CAPACITY'],
    ['a chapter titled like another', work, (d) => planChapter(readWork(d), ' Deux '), 'Choose a unique chapter title.'],
    ['a blank chapter title', work, (d) => planChapter(readWork(d), '   '), 'Choose a unique chapter title.'],
    ['a chapter title of 161 units', work, (d) => planChapter(readWork(d), 'x'.repeat(161)), 'Choose a unique chapter title.'],
    ['a chapter in an unknown season', series, (d) => planChapter(readWork(d), 'Trois', UNKNOWN), 'VELM_INVALID_SEASON'],
    ['a season for a work without series', work, (d) => planChapter(readWork(d), 'Trois', S1), 'VELM_INVALID_SEASON'],
    ['adding a listed chapter again', work, (d) => addChapter(d, { id: 'Un', value: 'Autre' }), 'Choose a unique chapter title.'],
    ['adding an episode to a work without series', work, (d) => addChapter(d, { id: 'Trois', value: 'Trois', target: S1 }), 'VELM_NOT_SERIES'],
    ['adding an episode to an unknown season', series, (d) => addChapter(d, { id: 'Trois', value: 'Trois', target: UNKNOWN }), 'VELM_INVALID_EPISODE'],
    ['renaming an unknown chapter', work, (d) => renameChapter(d, 'Trois', 'x'), 'Chapter not found.'],
    ['renaming to another chapter title', work, (d) => renameChapter(d, 'Un', 'Deux'), 'Choose a unique chapter title.'],
    ['renaming to a blank title', work, (d) => renameChapter(d, 'Un', ' '), 'Choose a unique chapter title.'],
    ['renaming an unknown scene', work, (d) => renameScene(d, UNKNOWN, 'x'), 'Scene not found.'],
    ['setting bad details', work, (d) => setWorkDetails(d, { author: 'x', extra: 1 } as never), 'VELM_INVALID_WORK_DETAILS'],
    ['trashing an unknown scene', work, (d) => setSceneTrashed(d, UNKNOWN, true), 'Scene not found.'],
    ['trashing the last active scene', () => work((f) => (f.scenes[0].trashed = true)), (d) => setSceneTrashed(d, BASE_IDS.sceneB, true), 'Keep at least one active scene.'],
    [
      'restoring a scene whose chapter would be the 2001st',
      () => work((f) => (f.chapters = ['Un', ...Array.from({ length: 1999 }, (_, i) => `C${i}`)])),
      (d) => setSceneTrashed(d, BASE_IDS.sceneC, false),
      'VELM_WORK_CAPACITY',
    ],
    // Seasons
    ['moving a season of a work without series', work, (d) => moveSeason(d, S1, 1), 'VELM_NOT_SERIES'],
    ['moving an unknown season', series, (d) => moveSeason(d, UNKNOWN, 1), 'VELM_INVALID_SEASON'],
    ['moving a season by two', series, (d) => moveSeason(d, S1, 2), 'VELM_INVALID_SEASON'],
    ['assigning in a work without series', work, (d) => assignEpisodeSeason(d, 'Un', S1), 'VELM_NOT_SERIES'],
    ['assigning an unknown chapter', series, (d) => assignEpisodeSeason(d, 'Trois', S1), 'VELM_INVALID_EPISODE'],
    ['assigning to an unknown season', series, (d) => assignEpisodeSeason(d, 'Un', UNKNOWN), 'VELM_INVALID_EPISODE'],
    [
      'replacing with a malformed series',
      series,
      (d) => replaceSeries(d, { kind: 'series', seasons: [{ id: 'x', title: 'S' }], episodeSeasons: {} } as Series),
      'VELM_INVALID_SERIES',
    ],
    // Drafts
    ['importing into a work', work, (d) => importIntoEmptyWork(d, draft([['A', 1]])), 'Choose an empty manuscript.'],
    ['appending a draft without scene', work, (d) => appendDraft(d, draft([['A', 0], ['B', 0]])), 'An imported manuscript needs a scene.'],
    ['appending a draft without chapter', work, (d) => appendDraft(d, draft([])), 'An imported manuscript needs a scene.'],
    ['appending a draft with a text that is no string', work, (d) => appendDraft(d, { title: 'T', chapters: [{ title: 'A', scenes: [{ title: 'x', text: 1 }] }] } as never), 'VELM_IMPORT_CONTENT'],
    ['appending past 10000 scenes', () => work(manyScenes(9_999)), (d) => appendDraft(d, draft([['A', 2]])), 'VELM_WORK_CAPACITY'],
    ['appending past 2000 chapters', () => work((f) => (f.chapters = ['Un', 'Deux', ...Array.from({ length: 1998 }, (_, i) => `C${i}`)])), (d) => appendDraft(d, draft([['A', 1]])), 'VELM_WORK_CAPACITY'],
    // Forks
    ['forking into a document that holds something', work, (d) => buildForkDocument(d, forkSnapshot(work()), 'Copie'), 'VELM_INVALID_FORK'],
  ];

  it.each(cases)('%s', (_, make, operation, message) => {
    const document = make();
    const before = Y.encodeStateAsUpdate(document);
    const origins = watch(document);
    expect(() => operation(document)).toThrow(new Error(message));
    expect(origins).toEqual([]);
    // Compared as bytes: a deep equality walks a large work's update element by element for seconds.
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), before)).toBe(0);
  });
});

describe('snapshots and restores', () => {
  it('takes an outline snapshot without texts and a work snapshot with texts and cards', () => {
    const view = readWork(work((f) => (f.work['chapterTitle/Deux'] = 'Second')));
    const outline = outlineSnapshot(view);
    expect(outline).toEqual({
      title: 'Base',
      details: { author: 'Anne' },
      chapters: ['Un', 'Deux'],
      chapterTitles: { Deux: 'Second' },
      scenes: [
        { id: BASE_IDS.sceneA, chapter: 'Un', title: 'A', trashed: false },
        { id: BASE_IDS.sceneB, chapter: 'Deux', title: 'B', trashed: false },
        { id: BASE_IDS.sceneC, chapter: 'Deux', title: 'C', trashed: true },
      ],
    });
    const snapshot = workSnapshot(view);
    expect(snapshot.scenes.map((scene) => scene.text)).toEqual(['Premier texte.', 'Deuxième texte.', 'Écarté.']);
    expect(snapshot.references).toEqual([{ id: BASE_IDS.card, kind: 'note', title: 'Note', text: 'Carte.', archived: false }]);
    expect(JSON.parse(JSON.stringify(snapshot))).toEqual(snapshot);
  });

  it('leaves out empty titles and cards', () => {
    const snapshot = workSnapshot(readWork(work((f) => delete f.references)));
    expect('chapterTitles' in snapshot).toBe(false);
    expect('references' in snapshot).toBe(false);
    expect('series' in snapshot).toBe(false);
  });

  it('applies an outline: omitted scenes trashed, order and positions rewritten, titles and details replaced', () => {
    const document = work((f) => {
      f.chapters = ['Un', 'Deux', 'Ancien'];
      f.work.chapterOrder = ['Deux', 'Un'];
      f.work['chapterTitle/Ancien'] = 'Vieux titre';
      f.work['details/summary'] = 'Résumé';
    });
    const origins = watch(document);
    applyOutline(document, {
      title: 'Nouveau',
      details: { language: 'en' },
      chapters: ['Deux', 'Un'],
      chapterTitles: { Un: 'Premier' },
      scenes: [
        { id: BASE_IDS.sceneC, chapter: 'Trois', title: 'C bis', trashed: true },
        { id: BASE_IDS.sceneB, chapter: 'Un', title: 'B', trashed: false },
      ],
    });
    expect(origins).toEqual(['structure']);
    const map = workMap(document);
    expect(map.has('chapterOrder')).toBe(false);
    expect(map.has('details/author')).toBe(false);
    expect(map.get('chapterTitle/Ancien')).toBe('Vieux titre');
    const view = readWork(document);
    expect(view.title).toBe('Nouveau');
    expect(view.details).toEqual({ language: 'en' });
    expect(view.chapters).toEqual(['Deux', 'Un']);
    expect(view.chapterTitles).toEqual({ Un: 'Premier' });
    expect(view.scenes.map((s) => [s.id, s.chapter, s.title, s.trashed, s.position])).toEqual([
      [BASE_IDS.sceneA, 'Un', 'A', true, 0],
      [BASE_IDS.sceneC, 'Trois', 'C bis', true, 0],
      [BASE_IDS.sceneB, 'Un', 'B', false, 1024],
    ]);
  });

  it('lets an outline keep a trashed scene in a missing chapter', () => {
    const document = work();
    const outline = baseOutline();
    outline.scenes[2].chapter = 'Disparu';
    expect(() => applyOutline(document, outline)).not.toThrow();
    outline.scenes[2].trashed = false;
    expect(() => applyOutline(document, outline)).toThrow('VELM_INVALID_OUTLINE');
  });

  it('restores a work snapshot as one update: structure, texts, changed cards, later cards archived', () => {
    const document = work();
    const snapshot = workSnapshot(readWork(document));
    const later = '1a7e0000-0000-4000-8000-000000000001';
    document.transact(() => {
      workMap(document).set('title', 'Changé');
      (workMap(document).get('chapters') as Y.Array<string>).push(['Trois']);
      const [a, b] = sceneMapsOf(document);
      (a.get('text') as Y.Text).insert(0, 'Ajout. ');
      b.set('trashed', true);
      const card = document.getMap('references').get(BASE_IDS.card) as Y.Map<unknown>;
      (card.get('text') as Y.Text).insert(6, ' Modifiée.');
      card.set('title', 'Autre');
      const created = new Y.Map<unknown>();
      created.set('kind', 'place');
      created.set('title', 'Lieu');
      created.set('text', new Y.Text('Nouveau.'));
      created.set('archived', false);
      document.getMap('references').set(later, created);
    });
    const origins = watch(document);
    restoreWorkSnapshot(document, snapshot);
    expect(origins).toEqual([null]);
    const view = readWork(document);
    expect(view.title).toBe('Base');
    expect(view.chapters).toEqual(['Un', 'Deux']);
    expect(view.scenes.map((s) => [s.text.toString(), s.trashed])).toEqual([
      ['Premier texte.', false],
      ['Deuxième texte.', false],
      ['Écarté.', true],
    ]);
    expect(view.references.map((c) => [c.id, c.title, c.text.toString(), c.archived])).toEqual([
      [later, 'Lieu', 'Nouveau.', true],
      [BASE_IDS.card, 'Note', 'Carte.', false],
    ]);
  });

  it('restores cards without deleting any', () => {
    const document = work();
    const origins = watch(document);
    restoreReferences(document, []);
    expect(origins).toEqual(['reference']);
    expect(readWork(document).references.map((card) => card.archived)).toEqual([true]);
    expect(getReference(document, BASE_IDS.card).get('title')).toBe('Note');
  });
});

describe('scenes and chapters', () => {
  it('places a new scene after the largest position and the first scene at 0', () => {
    const document = work((f) => {
      f.scenes[0].position = 0;
      f.scenes[1].position = 1024;
      f.scenes[2].position = 5120;
    });
    const origins = watch(document);
    const id = addScene(document, 'Un', '  Nouvelle  ');
    expect(origins).toEqual(['structure']);
    expect(readWork(document).scenes.at(-1)).toMatchObject({ id, chapter: 'Un', title: 'Nouvelle', position: 6144, trashed: false });

    const empty = work((f) => (f.scenes = []));
    const first = addScene(empty, 'Deux', ' ');
    expect(readWork(empty).scenes).toMatchObject([{ id: first, title: 'Nouvelle scène', position: 0 }]);
  });

  it('counts a scene without position as 1024 × its index', () => {
    const document = work((f) => f.scenes.forEach((scene) => delete scene.position));
    expect(nextScenePosition(workMap(document).get('scenes') as Y.Array<unknown>)).toBe(3072);
  });

  it('gives a new chapter titled like an existing id a "chapter:" id and stores its title', () => {
    const document = work((f) => (f.work['chapterTitle/Un'] = 'Ouverture'));
    const plan = planChapter(readWork(document), ' Un ');
    expect(plan.value).toBe('Un');
    expect(plan.id).toMatch(/^chapter:[0-9a-f-]{36}$/);
    expect(isUuidText(plan.id.slice('chapter:'.length))).toBe(true);
    document.transact(() => addChapter(document, plan), 'structure');
    const view = readWork(document);
    expect(view.chapters).toEqual(['Un', 'Deux', plan.id]);
    expect(workMap(document).get(`chapterTitle/${plan.id}`)).toBe('Un');
  });

  it('avoids the chapter of a trashed scene as an id and uses the title otherwise', () => {
    const view = readWork(work((f) => (f.scenes[2].chapter = 'Ancien')));
    expect(planChapter(view, 'Ancien').id).toMatch(/^chapter:/);
    expect(planChapter(view, 'Trois')).toEqual({ id: 'Trois', value: 'Trois' });
  });

  it('puts a new episode in the given season or the first one', () => {
    const document = series();
    const plan = planChapter(readWork(document), 'Trois');
    expect(plan.target).toBe(S1);
    const origins = watch(document);
    addChapter(document, plan);
    addChapter(document, planChapter(readWork(document), 'Quatre', S2));
    expect(origins).toEqual(['structure', 'structure']);
    expect(readWork(document).series?.episodeSeasons).toMatchObject({ Trois: S1, Quatre: S2 });
  });

  it('renames a chapter, and writes nothing for its current title', () => {
    const document = work();
    const origins = watch(document);
    renameChapter(document, 'Un', ' Un ');
    expect(origins).toEqual([]);
    renameChapter(document, 'Un', ' Premier ');
    expect(origins).toEqual(['structure']);
    expect(readWork(document).chapterTitles).toEqual({ Un: 'Premier' });
  });

  it('sets the work and scene titles without origin, ignoring blank titles', () => {
    const document = work();
    const origins = watch(document);
    setWorkTitle(document, '  ');
    renameScene(document, BASE_IDS.sceneA, '');
    expect(origins).toEqual([]);
    setWorkTitle(document, ' Titre ');
    renameScene(document, BASE_IDS.sceneA, ' Scène ');
    expect(origins).toEqual([null, null]);
    expect(readWork(document).title).toBe('Titre');
    expect(findScene(document, BASE_IDS.sceneA).get('title')).toBe('Scène');
  });

  it('writes the present details only', () => {
    const document = work();
    const origins = watch(document);
    setWorkDetails(document, { summary: 'Résumé', language: 'fr' });
    expect(origins).toEqual(['details']);
    expect(readWork(document).details).toEqual({ author: 'Anne', summary: 'Résumé', language: 'fr' });
  });

  it('trashes a scene and restores one whose chapter was removed at the end of the chapters', () => {
    const document = work((f) => {
      f.chapters = ['Un', 'Trois'];
      f.work.chapterOrder = ['Trois', 'Un'];
      f.scenes[1].chapter = 'Trois';
    });
    setSceneTrashed(document, BASE_IDS.sceneA, true);
    expect(() => setSceneTrashed(document, BASE_IDS.sceneB, true)).toThrow('Keep at least one active scene.');
    const origins = watch(document);
    setSceneTrashed(document, BASE_IDS.sceneC, false);
    expect(origins).toEqual(['structure']);
    const view = readWork(document);
    expect(view.chapters).toEqual(['Trois', 'Un', 'Deux']);
    expect(view.scenes.filter((s) => !s.trashed).map((s) => s.id)).toEqual([BASE_IDS.sceneB, BASE_IDS.sceneC]);
  });
});

describe('seasons', () => {
  const threeSeasons = () =>
    work((f) => {
      f.work[`season-title/${S3}`] = 'Saison 3';
      f.work[`season-rank/${S3}`] = 5;
      f.work[`season-rank/${S2}`] = 3;
    }, seriesFixture);
  const order = (document: Y.Doc) => readWork(document).series!.seasons.map((season) => season.id);

  it('does nothing when moving the first season up', () => {
    const document = threeSeasons();
    const origins = watch(document);
    moveSeason(document, S1, -1);
    expect(origins).toEqual([]);
  });

  it('swaps a season with the next one and rewrites every rank in steps of 1024', () => {
    const document = threeSeasons();
    const origins = watch(document);
    moveSeason(document, S1, 1);
    expect(origins).toEqual(['structure']);
    expect(order(document)).toEqual([S2, S1, S3]);
    const map = workMap(document);
    expect([S2, S1, S3].map((id) => map.get(`season-rank/${id}`))).toEqual([0, 1024, 2048]);
  });

  it('assigns an episode to a season', () => {
    const document = series();
    assignEpisodeSeason(document, 'Un', S2);
    expect(readWork(document).series?.episodeSeasons).toEqual({ Un: S2, Deux: S2 });
  });

  it('replaces the series keys, and returns to chapters without any', () => {
    const document = series();
    replaceSeries(document, { kind: 'mini-series', seasons: [{ id: S3, title: 'Unique' }], episodeSeasons: { Deux: S3 } });
    expect(readWork(document).series).toEqual({ kind: 'mini-series', seasons: [{ id: S3, title: 'Unique' }], episodeSeasons: { Deux: S3 } });
    replaceSeries(document, undefined);
    const keys = [...workMap(document).keys()];
    expect(keys.filter((key) => key.startsWith('season-') || key.startsWith('episode-'))).toEqual([]);
    expect(workMap(document).get('series-kind')).toBe('chapters');
    expect(readWork(document).series).toBeUndefined();
  });
});

describe('importIntoEmptyWork', () => {
  it('builds the work in one "initialize" transaction, chapters named by their titles, scenes without position', () => {
    const document = new Y.Doc();
    const origins = watch(document);
    importIntoEmptyWork(document, { title: ' Roman ', chapters: [{ title: 'Un', scenes: [{ title: 'A', text: 'a\nb' }, { title: 'B', text: '' }] }, { title: 'Vide', scenes: [] }, { title: 'Deux', scenes: [{ title: 'C', text: 'c' }] }] });
    expect(origins).toEqual(['initialize']);
    const view = readWork(document);
    expect(view.title).toBe(' Roman ');
    expect(view.chapters).toEqual(['Un', 'Vide', 'Deux']);
    expect(view.scenes.map((s) => [s.chapter, s.title, s.text.toString(), s.position])).toEqual([
      ['Un', 'A', 'a\nb', 0],
      ['Un', 'B', '', 1024],
      ['Deux', 'C', 'c', 2048],
    ]);
    expect(sceneMapsOf(document).some((scene) => scene.has('position'))).toBe(false);
    expect(isUuidText(workIdentity(document))).toBe(true);
  });

  const chapters = (count: number) => Array.from({ length: count }, (_, i) => ({ title: `C${i}`, scenes: [{ title: 'S', text: '' }] }));
  const scenes = (count: number) => [{ title: 'C', scenes: Array.from({ length: count }, () => ({ title: 'S', text: '' })) }];
  const units = (total: number) => {
    // Title "T" (1) + chapter "C" (1) + scene title "S" (1) + text.
    return [{ title: 'C', scenes: [{ title: 'S', text: 'x'.repeat(total - 3) }] }];
  };
  it.each<[string, ManuscriptDraft | unknown, string | null]>([
    ['1000 chapters', { title: 'T', chapters: chapters(1000) }, null],
    ['1001 chapters', { title: 'T', chapters: chapters(1001) }, 'VELM_IMPORT_SIZE'],
    ['5000 scenes', { title: 'T', chapters: scenes(5000) }, null],
    ['5001 scenes', { title: 'T', chapters: scenes(5001) }, 'VELM_IMPORT_SIZE'],
    ['2,000,000 units', { title: 'T', chapters: units(2_000_000) }, null],
    ['2,000,001 units', { title: 'T', chapters: units(2_000_001) }, 'VELM_IMPORT_SIZE'],
    ['no draft', null, 'VELM_IMPORT_CONTENT'],
    ['a blank title', { title: ' ', chapters: chapters(1) }, 'VELM_IMPORT_CONTENT'],
    ['a title with NUL', { title: 'a\0', chapters: chapters(1) }, 'VELM_IMPORT_CONTENT'],
    ['no chapter', { title: 'T', chapters: [] }, 'VELM_IMPORT_CONTENT'],
    ['a repeated chapter title', { title: 'T', chapters: [...chapters(1), ...chapters(1)] }, 'VELM_IMPORT_CONTENT'],
    ['a chapter without scene list', { title: 'T', chapters: [{ title: 'C' }] }, 'VELM_IMPORT_CONTENT'],
    ['a scene title with a lone surrogate', { title: 'T', chapters: [{ title: 'C', scenes: [{ title: '\uDC00', text: '' }] }] }, 'VELM_IMPORT_CONTENT'],
    ['a text with NUL', { title: 'T', chapters: [{ title: 'C', scenes: [{ title: 'S', text: '\0' }] }] }, 'VELM_IMPORT_CONTENT'],
    ['a text that is no string', { title: 'T', chapters: [{ title: 'C', scenes: [{ title: 'S', text: 3 }] }] }, 'VELM_IMPORT_CONTENT'],
    ['no scene at all', { title: 'T', chapters: [{ title: 'C', scenes: [] }] }, 'VELM_IMPORT_CONTENT'],
  ])('%s', (_, value, message) => {
    const document = new Y.Doc();
    const origins = watch(document);
    const run = () => importIntoEmptyWork(document, value as ManuscriptDraft);
    if (message === null) {
      run();
      expect(() => readWork(document)).not.toThrow();
    } else {
      expect(run).toThrow(new Error(message));
      expect(origins).toEqual([]);
    }
  });
});

describe('appendDraft', () => {
  it('numbers taken chapter titles across the draft and places scenes after the work', () => {
    const document = work((f) => (f.work['chapterTitle/Deux'] = 'Notes'));
    const origins = watch(document);
    const first = appendDraft(document, draft([['Notes', 1], [' Notes ', 2], ['Un', 1]]));
    expect(origins).toEqual(['import']);
    const view = readWork(document);
    const added = view.chapters.slice(2);
    expect(added.map((id) => view.chapterTitles[id] ?? id)).toEqual(['Notes (2)', 'Notes (3)', 'Un (2)']);
    // "Notes (2)" is free as an id; nothing else is listed under that name.
    expect(added[0]).toBe('Notes (2)');
    const newScenes = view.scenes.slice(3);
    expect(newScenes[0].id).toBe(first);
    expect(newScenes.map((s) => [s.chapter, s.position])).toEqual([
      [added[0], 3072],
      [added[1], 4096],
      [added[1], 5120],
      [added[2], 6144],
    ]);
  });

  it('uses a "chapter:" id when the title is the chapter of a scene and the draft title for blank chapters', () => {
    const document = work((f) => (f.scenes[2].chapter = 'Ancien'));
    appendDraft(document, draft([['Ancien', 1], ['  ', 1]], 'Mon brouillon'));
    const view = readWork(document);
    const [ancien, blank] = view.chapters.slice(2);
    expect(ancien).toMatch(/^chapter:/);
    expect(workMap(document).get(`chapterTitle/${ancien}`)).toBe('Ancien');
    expect(blank).toBe('Mon brouillon');
  });

  it('cuts a long taken title so that its suffix fits in 160 units', () => {
    const long = 'L'.repeat(170);
    const document = work((f) => (f.work['chapterTitle/Deux'] = long.slice(0, 160)));
    appendDraft(document, draft([[long, 1]]));
    const added = readWork(document).chapters[2];
    expect(added).toBe(`${'L'.repeat(156)} (2)`);
  });

  it('never leaves half a surrogate pair where a cut falls inside one', () => {
    // A pair at units 155–156: the cut for " (2)" and the cut to 160 both fall inside it.
    const long = `${'L'.repeat(155)}😀${'L'.repeat(10)}`;
    const document = work();
    appendDraft(document, draft([[long, 1], [long, 1]]));
    const [first, second] = readWork(document).chapters.slice(2);
    expect(first).toBe(`${'L'.repeat(155)}😀${'L'.repeat(3)}`);
    expect(second).toBe(`${'L'.repeat(155)} (2)`);
  });
});

describe('numberRepeatedChapters', () => {
  it('numbers repeated titles as an import into the open work does, and a new work accepts the result', () => {
    const numbered = numberRepeatedChapters(draft([['Un', 1], ['Deux', 1], ['Un', 1], ['Un (2)', 1], ['Un', 1]]));
    expect(numbered.chapters.map((chapter) => chapter.title)).toEqual(['Un', 'Deux', 'Un (2)', 'Un (2) (2)', 'Un (3)']);
    const document = new Y.Doc();
    importIntoEmptyWork(document, numbered);
    expect(readWork(document).chapters).toEqual(['Un', 'Deux', 'Un (2)', 'Un (2) (2)', 'Un (3)']);
  });

  it.each([
    ['a cut inside a pair drops its high half', `${'a'.repeat(159)}😀`, 'a'.repeat(159)],
    ['a cut after a pair keeps it', `${'a'.repeat(158)}😀b`, `${'a'.repeat(158)}😀`],
    ['a short title stays whole, a lone half included', 'a\uD83D', 'a\uD83D'],
  ])('cutTitle: %s', (_name, value, expected) => {
    expect(cutTitle(value)).toBe(expected);
  });
});

describe('forks', () => {
  function sharedWork(): Y.Doc {
    const document = work((f) => {
      f.work['chapterTitle/Deux'] = 'Second';
      f.work.chapterOrder = ['Deux', 'Un'];
      f.scenes[2].chapter = 'Ancien';
      f.work['chapterTitle/Ancien'] = 'Chapitre supprimé';
    }, seriesFixture);
    document.getMap('contributions').set('x', 'signed');
    document.getMap('publication').set('y', 'opinion');
    return document;
  }

  it('copies the work with new ids for the work, chapters, scenes, seasons and cards', () => {
    const source = sharedWork();
    const before = readWork(source);
    const fork = new Y.Doc();
    const origins = watch(fork);
    buildForkDocument(fork, forkSnapshot(source), validateForkTitle('  Copie  '));
    expect(origins).toEqual(['initialize']);
    const view = readWork(fork);
    expect(view.title).toBe('Copie');
    expect(view.details).toEqual(before.details);
    expect(workIdentity(fork)).not.toBe(workIdentity(source));
    expect(view.chapters.every(isUuidText)).toBe(true);
    expect(view.chapters.map((id) => view.chapterTitles[id])).toEqual(['Un', 'Second']);
    expect(view.series?.seasons.map((s) => s.title)).toEqual(['Saison 1', 'Saison 2']);
    expect(view.series?.seasons.some((s) => s.id === S1 || s.id === S2)).toBe(false);
    expect(view.series?.seasons.every((s) => isUuidText(s.id))).toBe(true);
    expect(view.scenes.map((s) => [s.chapterTitle, s.title, s.text.toString(), s.trashed])).toEqual([
      ['Saison 1 — Un', 'A', 'Premier texte.', false],
      ['Saison 2 — Second', 'B', 'Deuxième texte.', false],
      ['Chapitre supprimé', 'C', 'Écarté.', true],
    ]);
    const oldSceneIds = new Set(before.scenes.map((s) => s.id));
    expect(view.scenes.some((s) => oldSceneIds.has(s.id))).toBe(false);
    expect(view.scenes.every((s) => isUuidText(s.id) && isUuidText(s.chapter))).toBe(true);
    expect(view.references.map((c) => [c.title, c.text.toString()])).toEqual([['Note', 'Carte.']]);
    expect(view.references[0].id).not.toBe(BASE_IDS.card);
    expect(fork.getMap('contributions').size).toBe(0);
    expect(fork.getMap('publication').size).toBe(0);
    expect(workMap(fork).has('chapterOrder')).toBe(false);
  });

  it('keeps dormant seasons dormant', () => {
    const source = work((f) => (f.work['series-kind'] = 'chapters'), seriesFixture);
    const snapshot = forkSnapshot(source);
    expect(snapshot.dormantSeries?.seasons.map((s) => s.title)).toEqual(['Saison 1', 'Saison 2']);
    const fork = new Y.Doc();
    buildForkDocument(fork, snapshot, 'Copie');
    const map = workMap(fork);
    expect(readWork(fork).series).toBeUndefined();
    expect(map.get('series-kind')).toBe('chapters');
    map.set('series-kind', 'series');
    const awakened = readWork(fork);
    expect(awakened.series?.seasons.map((s) => s.title)).toEqual(['Saison 1', 'Saison 2']);
    expect(Object.keys(awakened.series!.episodeSeasons)).toHaveLength(2);
  });

  it.each<[string, unknown]>([
    ['a blank title', '  '],
    ['a title with NUL', 'a\0b'],
    ['a title of 161 units', 'x'.repeat(161)],
    ['no text', 5],
  ])('refuses %s as fork title', (_, title) => {
    expect(() => validateForkTitle(title)).toThrow(new Error('VELM_INVALID_FORK'));
  });

  type SnapshotEdit = (snapshot: Record<string, unknown>) => void;
  const scenesOf = (s: Record<string, unknown>) => s.scenes as Array<Record<string, unknown>>;
  it.each<[string, SnapshotEdit, string]>([
    ['a blank snapshot title', (s) => (s.title = ' '), 'VELM_INVALID_FORK'],
    ['a repeated chapter', (s) => (s.chapters = ['Un', 'Un']), 'VELM_INVALID_FORK'],
    ['2001 chapters', (s) => (s.chapters = Array.from({ length: 2001 }, (_, i) => `C${i}`)), 'VELM_INVALID_FORK'],
    ['no scene', (s) => (s.scenes = []), 'VELM_INVALID_FORK'],
    ['bad details', (s) => (s.details = { author: 1 }), 'VELM_INVALID_WORK_DETAILS'],
    ['a series of unknown chapters', (s) => (s.series = { kind: 'series', seasons: [{ id: S1, title: 'S' }], episodeSeasons: { Z: S1 } }), 'VELM_INVALID_SERIES'],
    ['both series and dormant seasons', (s) => {
      s.series = { kind: 'series', seasons: [], episodeSeasons: {} };
      s.dormantSeries = { seasons: [], episodeSeasons: {} };
    }, 'VELM_INVALID_FORK'],
    ['dormant seasons with another key', (s) => (s.dormantSeries = { seasons: [], episodeSeasons: {}, kind: 'series' }), 'VELM_INVALID_FORK'],
    ['a repeated scene id', (s) => (scenesOf(s)[1].id = scenesOf(s)[0].id), 'VELM_INVALID_FORK'],
    ['a scene id that is no UUID', (s) => (scenesOf(s)[0].id = 's1'), 'VELM_INVALID_FORK'],
    ['a blank scene title', (s) => (scenesOf(s)[0].title = ''), 'VELM_INVALID_FORK'],
    ['a live scene in an unlisted chapter', (s) => (scenesOf(s)[0].chapter = 'Ailleurs'), 'VELM_INVALID_FORK'],
    ['a title of an unknown chapter', (s) => (s.chapterTitles = { Z: 'x' }), 'VELM_INVALID_FORK'],
    ['501 cards', (s) => (s.references = Array.from({ length: 501 }, () => ({ id: BASE_IDS.card, kind: 'note', title: 'n', text: '', archived: false }))), 'VELM_INVALID_FORK'],
    ['a repeated card', (s) => (s.references = [...(s.references as unknown[]), ...(s.references as unknown[])]), 'VELM_INVALID_FORK'],
    ['a card of an unknown kind', (s) => ((s.references as Array<Record<string, unknown>>)[0].kind = 'thing'), 'VELM_INVALID_FORK'],
  ])('refuses a snapshot with %s and leaves the document empty', (_, edit, message) => {
    const snapshot = forkSnapshot(work()) as unknown as Record<string, unknown>;
    edit(snapshot);
    const fork = new Y.Doc();
    const origins = watch(fork);
    expect(() => buildForkDocument(fork, snapshot as never, 'Copie')).toThrow(new Error(message));
    expect(origins).toEqual([]);
    expect(fork.store.clients.size).toBe(0);
  });

  it('refuses to fork a scene chapter whose stored title is not a valid title', () => {
    const source = work((f) => (f.scenes[2].chapter = ' '));
    expect(() => forkSnapshot(source)).toThrow(new Error('VELM_INVALID_FORK'));
  });
});
