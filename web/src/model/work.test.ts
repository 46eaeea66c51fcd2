import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { BASE_IDS, baseFixture, seriesFixture } from './fixtures/base';
import { documentFromFixture, type WorkFixture } from './fixtures/documents';
import {
  chapterDisplayTitle,
  checkWorkCapacity,
  groupChaptersBySeason,
  initializeWork,
  isUuidText,
  plainChapterTitle,
  readWork,
  validateChapterOrder,
  validateSeries,
  validateWorkDetails,
  workIdentity,
  type WorkView,
} from './work';

const S1 = BASE_IDS.seasonOne;
const S2 = BASE_IDS.seasonTwo;
const long = (units: number) => 'x'.repeat(units);

function work(edit?: (fixture: WorkFixture) => void): Y.Doc {
  const fixture = baseFixture();
  edit?.(fixture);
  return documentFromFixture(fixture);
}

function workMap(document: Y.Doc): Y.Map<unknown> {
  return document.getMap<unknown>('work');
}

function withChapters(chapters: string[], titles: Record<string, string> = {}, order?: string[]): Y.Doc {
  return work((fixture) => {
    fixture.chapters = chapters;
    for (const [id, title] of Object.entries(titles)) fixture.work[`chapterTitle/${id}`] = title;
    if (order) fixture.work.chapterOrder = order;
    fixture.scenes = [{ id: BASE_IDS.sceneA, chapter: chapters[0], title: 'A', trashed: false, text: '' }];
  });
}

describe('readWork refuses invalid documents', () => {
  type Mutation = (document: Y.Doc) => void;
  const set =
    (key: string, value: unknown): Mutation =>
    (document) =>
      workMap(document).set(key, value);
  const sceneSet =
    (key: string, value: unknown): Mutation =>
    (document) =>
      ((workMap(document).get('scenes') as Y.Array<Y.Map<unknown>>).get(0) as Y.Map<unknown>).set(key, value);
  const cardSet =
    (key: string, value: unknown): Mutation =>
    (document) =>
      (document.getMap('references').get(BASE_IDS.card) as Y.Map<unknown>).set(key, value);
  const seasons = (extra: Record<string, unknown>): Mutation => (document) => {
    const map = workMap(document);
    map.set('series-kind', 'series');
    map.set(`season-title/${S1}`, 'Saison 1');
    for (const [key, value] of Object.entries(extra)) map.set(key, value);
  };

  const cases: Array<[string, Mutation, string]> = [
    ['an unknown language', set('details/language', 'de'), 'VELM_INVALID_WORK_DETAILS'],
    ['an author of 161 units', set('details/author', long(161)), 'VELM_INVALID_WORK_DETAILS'],
    ['a summary of 2001 units', set('details/summary', long(2001)), 'VELM_INVALID_WORK_DETAILS'],
    ['an author with NUL', set('details/author', 'a\0b'), 'VELM_INVALID_WORK_DETAILS'],
    ['an author with a lone surrogate', set('details/author', 'a\uD800'), 'VELM_INVALID_WORK_DETAILS'],
    ['an author that is a number', set('details/author', 7), 'VELM_INVALID_WORK_DETAILS'],
    ['a summary stored as undefined', set('details/summary', undefined), 'VELM_INVALID_WORK_DETAILS'],
    [
      'bad details before a bad version',
      (document) => {
        set('details/language', 'it')(document);
        set('version', 2)(document);
      },
      'VELM_INVALID_WORK_DETAILS',
    ],
    ['version 2', set('version', 2), 'Unsupported manuscript format.'],
    ['version as text', set('version', '1'), 'Unsupported manuscript format.'],
    ['no version', (document) => workMap(document).delete('version'), 'Unsupported manuscript format.'],
    ['a title that is a number', set('title', 3), 'Invalid manuscript structure.'],
    ['no title', (document) => workMap(document).delete('title'), 'Invalid manuscript structure.'],
    ['chapters as a plain array', set('chapters', ['Un', 'Deux']), 'Invalid manuscript structure.'],
    ['scenes missing', (document) => workMap(document).delete('scenes'), 'Invalid manuscript structure.'],
    ['scenes as a shared map', set('scenes', new Y.Map()), 'Invalid manuscript structure.'],
    [
      'a chapter id that is a number',
      (document) => (workMap(document).get('chapters') as Y.Array<unknown>).push([4]),
      'Invalid manuscript structure.',
    ],
    [
      'a blank chapter id',
      (document) => (workMap(document).get('chapters') as Y.Array<unknown>).push(['  ']),
      'Invalid manuscript structure.',
    ],
    ['a chapter order that is text', set('chapterOrder', 'Un'), 'VELM_INVALID_CHAPTER_ORDER'],
    ['a chapter order as a shared array', set('chapterOrder', Y.Array.from(['Un'])), 'VELM_INVALID_CHAPTER_ORDER'],
    ['a repeated id in the order', set('chapterOrder', ['Un', 'Un']), 'VELM_INVALID_CHAPTER_ORDER'],
    ['a blank id in the order', set('chapterOrder', ['Un', ' ']), 'VELM_INVALID_CHAPTER_ORDER'],
    ['an id of 161 units in the order', set('chapterOrder', [long(161)]), 'VELM_INVALID_CHAPTER_ORDER'],
    ['a number in the order', set('chapterOrder', [1]), 'VELM_INVALID_CHAPTER_ORDER'],
    ['an empty chapter title', set('chapterTitle/Un', ''), 'VELM_INVALID_CHAPTER_TITLE'],
    ['a blank chapter title', set('chapterTitle/Deux', ' \t'), 'VELM_INVALID_CHAPTER_TITLE'],
    ['a chapter title of 161 units', set('chapterTitle/Un', long(161)), 'VELM_INVALID_CHAPTER_TITLE'],
    ['a chapter title that is a number', set('chapterTitle/Un', 12), 'VELM_INVALID_CHAPTER_TITLE'],
    ['an unknown structure kind', set('series-kind', 'seasons'), 'VELM_INVALID_SERIES'],
    ['a season id that is no UUID', seasons({ 'season-title/saison': 'S' }), 'VELM_INVALID_SERIES'],
    [
      'an upper-case season id',
      seasons({ 'season-title/ABCDEF01-0000-4000-8000-00000000000A': 'S' }),
      'VELM_INVALID_SERIES',
    ],
    ['a blank season title', seasons({ [`season-title/${S2}`]: ' ' }), 'VELM_INVALID_SERIES'],
    ['a season title of 161 units', seasons({ [`season-title/${S2}`]: long(161) }), 'VELM_INVALID_SERIES'],
    ['a rank as text', seasons({ [`season-rank/${S1}`]: '1' }), 'VELM_INVALID_SERIES'],
    ['an infinite rank', seasons({ [`season-rank/${S1}`]: Infinity }), 'VELM_INVALID_SERIES'],
    ['an assignment that is no text', seasons({ 'episode-season/Un': 1 }), 'VELM_INVALID_SERIES'],
    ['a scene text as a string', sceneSet('text', 'texte'), 'Invalid scene text.'],
    ['a scene without text', (document) => ((workMap(document).get('scenes') as Y.Array<Y.Map<unknown>>).get(1)).delete('text'), 'Invalid scene text.'],
    [
      'a scene that is not a map',
      (document) => (workMap(document).get('scenes') as Y.Array<unknown>).push(['scène']),
      'Invalid scene text.',
    ],
    ['a card kind', cardSet('kind', 'person'), 'VELM_INVALID_REFERENCE'],
    ['a blank card title', cardSet('title', '  '), 'VELM_INVALID_REFERENCE'],
    ['a card title of 161 units', cardSet('title', long(161)), 'VELM_INVALID_REFERENCE'],
    ['a card text as a string', cardSet('text', 'texte'), 'VELM_INVALID_REFERENCE'],
    ['a card archived flag as text', cardSet('archived', 'false'), 'VELM_INVALID_REFERENCE'],
    ['a card key that is no UUID', (document) => document.getMap('references').set('carte', new Y.Map()), 'VELM_INVALID_REFERENCE'],
    ['a card that is not a map', (document) => document.getMap('references').set(S2, 'carte'), 'VELM_INVALID_REFERENCE'],
  ];

  it('accepts the base fixture', () => {
    expect(() => readWork(work())).not.toThrow();
  });

  it.each(cases)('%s', (_, mutate, message) => {
    const document = work();
    mutate(document);
    expect(() => readWork(document)).toThrow(new Error(message));
  });

  it('does not read dormant seasons', () => {
    const document = work();
    seasons({ 'season-title/saison': ' ', 'episode-season/Un': 1 })(document);
    workMap(document).set('series-kind', 'chapters');
    expect(readWork(document).series).toBeUndefined();
    workMap(document).delete('series-kind');
    expect(readWork(document).series).toBeUndefined();
  });
});

describe('readWork builds the view', () => {
  it('reads the base work', () => {
    const document = work();
    const view = readWork(document);
    expect(view.title).toBe('Base');
    expect(view.details).toEqual({ author: 'Anne' });
    expect(view.chapters).toEqual(['Un', 'Deux']);
    expect(Object.keys(view.chapterTitles)).toEqual([]);
    expect(view.series).toBeUndefined();
    expect(view.scenes.map((scene) => [scene.id, scene.chapterTitle, scene.trashed, scene.position])).toEqual([
      [BASE_IDS.sceneA, 'Un', false, 0],
      [BASE_IDS.sceneB, 'Deux', false, 1024],
      [BASE_IDS.sceneC, 'Deux', true, 2048],
    ]);
    const sceneMap = (workMap(document).get('scenes') as Y.Array<Y.Map<unknown>>).get(0);
    expect(view.scenes[0].text).toBe(sceneMap.get('text'));
    expect(view.references.map((card) => [card.id, card.kind, card.title, card.text.toString(), card.archived])).toEqual([
      [BASE_IDS.card, 'note', 'Note', 'Carte.', false],
    ]);
  });

  it('has no details when none of the three keys exists', () => {
    expect(readWork(work((fixture) => delete fixture.work['details/author'])).details).toBeUndefined();
    expect(readWork(work((fixture) => (fixture.work['details/summary'] = ''))).details).toEqual({
      author: 'Anne',
      summary: '',
    });
  });

  it('lists a repeated chapter id once', () => {
    expect(readWork(withChapters(['Un', 'Deux', 'Un', 'Trois', 'Deux'])).chapters).toEqual(['Un', 'Deux', 'Trois']);
  });

  it.each([
    ['the explicit order first, then omitted chapters in stored order', ['C', 'A'], ['C', 'A', 'B', 'D']],
    ['an unlisted chapter in the order ignored', ['Z', 'D', 'Y'], ['D', 'A', 'B', 'C']],
    ['an empty order', [], ['A', 'B', 'C', 'D']],
  ])('reading order: %s', (_, order, expected) => {
    expect(readWork(withChapters(['A', 'B', 'C', 'D'], {}, order)).chapters).toEqual(expected);
  });

  it('sorts scenes by position, an absent position reading as 1024 × index, then by id', () => {
    const view = readWork(
      work((fixture) => {
        fixture.scenes = [
          { id: 'e', chapter: 'Un', title: '0', trashed: false, position: 5000, text: '' },
          { id: 'd', chapter: 'Un', title: '1', trashed: false, position: 3072, text: '' },
          { id: 'c', chapter: 'Un', title: '2', trashed: false, position: -1, text: '' },
          { id: 'b', chapter: 'Un', title: '3', trashed: false, text: '' },
          { id: 'a', chapter: 'Un', title: '4', trashed: false, position: 'x', text: '' },
        ];
      }),
    );
    expect(view.scenes.map((scene) => [scene.id, scene.position])).toEqual([
      ['c', -1],
      ['b', 3072],
      ['d', 3072],
      ['a', 4096],
      ['e', 5000],
    ]);
  });

  it('converts scene fields and keeps trashed for the boolean true only', () => {
    const view = readWork(
      work((fixture) => {
        fixture.scenes = [{ id: 7, chapter: 'Ancien', title: 12, trashed: 'true', text: 'x' }];
        fixture.work['chapterTitle/Ancien'] = 'Titre ancien';
      }),
    );
    expect(view.scenes[0]).toMatchObject({ id: '7', chapter: 'Ancien', title: '12', trashed: false });
    // A chapter no longer listed shows its stored title.
    expect(view.scenes[0].chapterTitle).toBe('Titre ancien');
  });

  it('keeps a chapter id such as "__proto__" an ordinary key', () => {
    const view = readWork(withChapters(['__proto__', 'constructor'], { ['__proto__']: 'Proto' }));
    expect(Object.hasOwn(view.chapterTitles, '__proto__')).toBe(true);
    expect(plainChapterTitle(view, '__proto__')).toBe('Proto');
    expect(plainChapterTitle(view, 'constructor')).toBe('constructor');
  });
});

describe('duplicate chapter titles', () => {
  it('numbers repeated titles in id order, whatever the reading order', () => {
    const view = readWork(withChapters(['z', 'a', 'm'], { z: 'Prologue', a: 'Prologue', m: 'Autre' }));
    expect(view.chapters).toEqual(['z', 'a', 'm']);
    expect(view.chapterTitles).toEqual({ a: 'Prologue (1)', z: 'Prologue (2)', m: 'Autre' });
  });

  it('skips a suffix that another chapter holds as its title', () => {
    const view = readWork(withChapters(['b', 'a', 'c'], { a: 'Prologue', b: 'Prologue', c: 'Prologue (1)' }));
    expect(view.chapterTitles).toEqual({ a: 'Prologue (2)', b: 'Prologue (3)', c: 'Prologue (1)' });
  });

  it('numbers a title used as an id and as a stored title', () => {
    const view = readWork(withChapters(['Prologue', 'chapter:x'], { 'chapter:x': 'Prologue' }));
    expect(plainChapterTitle(view, 'Prologue')).toBe('Prologue (1)');
    expect(plainChapterTitle(view, 'chapter:x')).toBe('Prologue (2)');
  });

  it('cuts a repeated title of 160 units so that the suffix fits', () => {
    const title = 'é'.repeat(160);
    const view = readWork(withChapters(['a', 'b'], { a: title, b: title }));
    expect(view.chapterTitles.a).toBe(`${'é'.repeat(156)} (1)`);
    expect(view.chapterTitles.b).toBe(`${'é'.repeat(156)} (2)`);
    expect(view.chapterTitles.a.length).toBe(160);
  });

  it('leaves unique titles alone and records only titles that differ from the id', () => {
    const view = readWork(withChapters(['Un', 'b'], { Un: 'Un', b: 'Bis' }));
    expect(view.chapterTitles).toEqual({ b: 'Bis' });
  });
});

describe('series', () => {
  it('groups chapters by season, prefixes scene chapter titles and orders the view by season', () => {
    const view = readWork(
      documentFromFixture(
        (() => {
          const fixture = seriesFixture();
          // Second season first by rank; "Trois" has no season.
          fixture.work[`season-rank/${S2}`] = -1024;
          fixture.chapters = ['Un', 'Deux', 'Trois'];
          fixture.scenes.push({ id: 'dddddddd-0000-4000-8000-000000000004', chapter: 'Trois', title: 'D', trashed: false, position: 4096, text: '' });
          return fixture;
        })(),
      ),
    );
    expect(view.series?.seasons).toEqual([
      { id: S2, title: 'Saison 2' },
      { id: S1, title: 'Saison 1' },
    ]);
    expect(view.chapters).toEqual(['Deux', 'Un', 'Trois']);
    expect(view.scenes.map((scene) => scene.chapterTitle)).toEqual(['Saison 1 — Un', 'Saison 2 — Deux', 'Saison 2 — Deux', 'Trois']);
    expect(chapterDisplayTitle(view, 'Un')).toBe('Saison 1 — Un');
    expect(chapterDisplayTitle(view, 'Trois')).toBe('Trois');
    expect(groupChaptersBySeason(view)).toEqual([
      { id: S2, title: 'Saison 2', chapters: ['Deux'] },
      { id: S1, title: 'Saison 1', chapters: ['Un'] },
      { id: null, title: null, chapters: ['Trois'] },
    ]);
  });

  it('sorts a season without rank as 0, ignores an assignment to no season and keeps empty seasons', () => {
    const fixture = seriesFixture();
    delete fixture.work[`season-rank/${S1}`];
    fixture.work[`season-rank/${S2}`] = -5;
    fixture.work['episode-season/Un'] = '99999999-0000-4000-8000-000000000009';
    fixture.work['episode-season/Deux'] = S1;
    const view = readWork(documentFromFixture(fixture));
    expect(view.series?.episodeSeasons).toEqual({ Deux: S1 });
    expect(groupChaptersBySeason(view)).toEqual([
      { id: S2, title: 'Saison 2', chapters: [] },
      { id: S1, title: 'Saison 1', chapters: ['Deux'] },
      { id: null, title: null, chapters: ['Un'] },
    ]);
    expect(view.scenes[0].chapterTitle).toBe('Un');
  });

  it('gives repeated season titles suffixes in id order', () => {
    const fixture = seriesFixture();
    fixture.work[`season-title/${S1}`] = 'Saison';
    fixture.work[`season-title/${S2}`] = 'Saison';
    fixture.work[`season-rank/${S2}`] = -1;
    const view = readWork(documentFromFixture(fixture));
    expect(view.series?.seasons).toEqual([
      { id: S2, title: 'Saison (2)' },
      { id: S1, title: 'Saison (1)' },
    ]);
    expect(chapterDisplayTitle(view, 'Un')).toBe('Saison (1) — Un');
  });

  it('has no series and no prefixes for the kind "chapters" with stored seasons', () => {
    const fixture = seriesFixture();
    fixture.work['series-kind'] = 'chapters';
    const view = readWork(documentFromFixture(fixture));
    expect(view.series).toBeUndefined();
    expect(view.scenes.map((scene) => scene.chapterTitle)).toEqual(['Un', 'Deux', 'Deux']);
    expect(groupChaptersBySeason(view)).toEqual([{ id: null, title: null, chapters: ['Un', 'Deux'] }]);
  });

  it('reads a mini-series', () => {
    const fixture = seriesFixture();
    fixture.work['series-kind'] = 'mini-series';
    expect(readWork(documentFromFixture(fixture)).series?.kind).toBe('mini-series');
  });
});

describe('checkWorkCapacity', () => {
  const view = (chapters: number, scenes: number) =>
    ({ chapters: new Array(chapters), scenes: new Array(scenes) }) as unknown as WorkView;
  it.each([
    [1, 1, 2000, 10_000, true],
    [1, 1, 2001, 1, false],
    [1, 1, 1, 10_001, false],
    [2500, 1, 2400, 1, true],
    [2500, 1, 2500, 1, true],
    [2500, 1, 2501, 1, false],
    [1, 12_000, 1, 12_000, true],
    [1, 12_000, 1, 11_000, true],
    [1, 12_000, 1, 12_001, false],
    [1, 1, -1, 1, false],
    [1, 1, 1.5, 1, false],
    [1, 1, 1, Number.NaN, false],
  ])('from %i chapters and %i scenes to %s and %s: allowed %s', (chapters, scenes, nextChapters, nextScenes, allowed) => {
    const check = () => checkWorkCapacity(view(chapters, scenes), { chapters: nextChapters, scenes: nextScenes });
    if (allowed) expect(check).not.toThrow();
    else expect(check).toThrow(new Error('VELM_WORK_CAPACITY'));
  });

  it('counts trashed scenes of a real work', () => {
    const document = work((fixture) => {
      fixture.chapters = Array.from({ length: 2000 }, (_, index) => `C${index}`);
      fixture.scenes = Array.from({ length: 10_000 }, (_, index) => ({
        id: `s${index}`,
        chapter: 'C0',
        title: 'S',
        trashed: index % 2 === 0,
        text: '',
      }));
    });
    const current = readWork(document);
    expect(() => checkWorkCapacity(current, { chapters: 2000, scenes: 10_000 })).not.toThrow();
    expect(() => checkWorkCapacity(current, { chapters: 2001, scenes: 10_000 })).toThrow('VELM_WORK_CAPACITY');
    expect(() => checkWorkCapacity(current, { chapters: 2000, scenes: 10_001 })).toThrow('VELM_WORK_CAPACITY');
  });
});

describe('workIdentity', () => {
  it.each<[string, (fixture: WorkFixture) => void, string | null]>([
    ['the stored id', () => {}, BASE_IDS.work],
    [
      'the first stored scene, even trashed and sorting later',
      (fixture) => {
        delete fixture.work.id;
        fixture.scenes[0].trashed = true;
        fixture.scenes[0].position = 99_999;
      },
      BASE_IDS.sceneA,
    ],
    ['a stored id that is no UUID, without falling back', (fixture) => (fixture.work.id = 'ABC'), null],
    ['an upper-case id', (fixture) => (fixture.work.id = BASE_IDS.work.toUpperCase()), null],
    [
      'no id and no scene',
      (fixture) => {
        delete fixture.work.id;
        fixture.scenes = [];
      },
      null,
    ],
    [
      'no id and a first scene id that is no UUID',
      (fixture) => {
        delete fixture.work.id;
        fixture.scenes[0].id = 'scène';
      },
      null,
    ],
  ])('%s', (_, edit, expected) => {
    const document = work(edit);
    if (expected) expect(workIdentity(document)).toBe(expected);
    else expect(() => workIdentity(document)).toThrow(new Error('VELM_WORK_IDENTITY_MISSING'));
  });
});

describe('initializeWork', () => {
  it('builds a first chapter and scene in one "initialize" transaction', () => {
    const document = new Y.Doc();
    const origins: unknown[] = [];
    document.on('update', (_update: Uint8Array, origin: unknown) => origins.push(origin));
    const title = ` ${'t'.repeat(200)} `;
    initializeWork(document, title, ' Chapitre I ', ' Première scène ');
    expect(origins).toEqual(['initialize']);
    const view = readWork(document);
    expect(view.title).toBe('t'.repeat(160));
    expect(view.chapters).toEqual(['Chapitre I']);
    expect(view.scenes).toHaveLength(1);
    expect(view.scenes[0]).toMatchObject({ chapter: 'Chapitre I', title: 'Première scène', trashed: false, position: 0 });
    expect(isUuidText(view.scenes[0].id)).toBe(true);
    expect(isUuidText(workIdentity(document))).toBe(true);
    expect(workIdentity(document)).not.toBe(view.scenes[0].id);
    const scene = (workMap(document).get('scenes') as Y.Array<Y.Map<unknown>>).get(0);
    expect(scene.has('position')).toBe(false);
  });

  it.each<[string, (document: Y.Doc) => void, [string, string, string]]>([
    ['a document that already holds a key', (document) => workMap(document).set('title', 'x'), ['T', 'C', 'S']],
    ['a blank title', () => {}, ['  ', 'C', 'S']],
    ['a blank chapter title', () => {}, ['T', '\t', 'S']],
    ['a blank scene title', () => {}, ['T', 'C', '']],
  ])('refuses %s and changes nothing', (_, prepare, [title, chapter, scene]) => {
    const document = new Y.Doc();
    prepare(document);
    const before = Y.encodeStateAsUpdate(document);
    let updates = 0;
    document.on('update', () => (updates += 1));
    expect(() => initializeWork(document, title, chapter, scene)).toThrow(
      new Error('Choose a title and an empty manuscript.'),
    );
    expect(updates).toBe(0);
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), before)).toBe(0);
  });
});

describe('validators', () => {
  it.each<[unknown, boolean]>([
    [{}, true],
    [{ author: '', summary: '', language: 'en' }, true],
    [{ author: undefined }, true],
    [{ summary: long(2000) }, true],
    [null, false],
    [[], false],
    ['fr', false],
    [{ language: 'de' }, false],
    [{ author: 'x', extra: 1 }, false],
    [new (class Details {})(), false],
  ])('validateWorkDetails %j: %s', (value, valid) => {
    if (valid) expect(() => validateWorkDetails(value)).not.toThrow();
    else expect(() => validateWorkDetails(value)).toThrow(new Error('VELM_INVALID_WORK_DETAILS'));
  });

  const series = (edit: Record<string, unknown> = {}) => ({
    kind: 'series',
    seasons: [
      { id: S1, title: 'Un' },
      { id: S2, title: 'Deux' },
    ],
    episodeSeasons: { a: S1 },
    ...edit,
  });
  it.each<[string, unknown, boolean]>([
    ['no series', undefined, true],
    ['a series', series(), true],
    ['a mini-series without seasons', series({ kind: 'mini-series', seasons: [], episodeSeasons: {} }), true],
    ['an array', [series()], false],
    ['the kind "chapters"', series({ kind: 'chapters' }), false],
    ['1001 seasons', series({ seasons: Array.from({ length: 1001 }, () => ({ id: S1, title: 'x' })) }), false],
    ['a repeated season id', series({ seasons: [{ id: S1, title: 'a' }, { id: S1, title: 'b' }] }), false],
    ['a season id that is no UUID', series({ seasons: [{ id: 'x', title: 'a' }], episodeSeasons: {} }), false],
    ['a blank season title', series({ seasons: [{ id: S1, title: ' ' }] }), false],
    ['an episode of an unknown chapter', series({ episodeSeasons: { z: S1 } }), false],
    ['an episode of an unknown season', series({ episodeSeasons: { a: '99999999-0000-4000-8000-000000000009' } }), false],
    ['episodes as an array', series({ episodeSeasons: [] }), false],
  ])('validateSeries: %s', (_, value, valid) => {
    if (valid) expect(() => validateSeries(value, ['a', 'b'])).not.toThrow();
    else expect(() => validateSeries(value, ['a', 'b'])).toThrow(new Error('VELM_INVALID_SERIES'));
  });

  it.each<[unknown, boolean]>([
    [[], true],
    [['a', 'chapter:x', long(160)], true],
    [{ 0: 'a' }, false],
    [['a', 'a'], false],
    [[''], false],
    [[long(161)], false],
    [[null], false],
  ])('validateChapterOrder %j: %s', (value, valid) => {
    if (valid) expect(() => validateChapterOrder(value)).not.toThrow();
    else expect(() => validateChapterOrder(value)).toThrow(new Error('VELM_INVALID_CHAPTER_ORDER'));
  });
});

describe('scene order', () => {
  // Positions that stress a numeric-key sort: signed zeros, infinities, negatives, ties, absent and NaN values,
  // and numbers that differ only in their low 32 bits.
  const awkward: unknown[] = [
    -0, 0, 1024, -1024, Infinity, -Infinity, 0.5, -0.5, Number.MAX_VALUE, -Number.MIN_VALUE, NaN, undefined, 'x', 2048,
    1 + 2 ** -40, 1 + 2 ** -41, -(1 + 2 ** -40), -(1 + 2 ** -41),
  ];

  function seeded(seed: number) {
    let state = seed >>> 0;
    return () => ((state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 2 ** 32);
  }

  // The rule itself: the stored number (else 1024 × index), then id, then array order.
  function expectedOrder(scenes: { id: string; position?: unknown }[]): string[] {
    const keyed = scenes.map((scene, index) => ({
      id: scene.id,
      index,
      position: typeof scene.position === 'number' && !Number.isNaN(scene.position) ? scene.position : 1024 * index,
    }));
    keyed.sort((a, b) => (a.position < b.position ? -1 : a.position > b.position ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : a.index - b.index));
    return keyed.map((scene) => scene.id);
  }

  function withScenes(scenes: { id: string; position?: unknown }[]): Y.Doc {
    return work((fixture) => {
      fixture.scenes = scenes.map((scene) => ({ id: scene.id, chapter: fixture.chapters[0], title: 'S', trashed: false, text: '', position: scene.position }));
    });
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])('orders scenes by position, then id (seed %i)', (seed) => {
    const random = seeded(seed);
    const count = 1 + Math.floor(random() * 60);
    const shared = Array.from({ length: 6 }, (_, i) => `00000000-0000-4000-8000-00000000000${i}`);
    const scenes = Array.from({ length: count }, (_, i) => ({
      id: random() < 0.3 ? shared[Math.floor(random() * shared.length)] : `10000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
      position: awkward[Math.floor(random() * awkward.length)],
    }));
    expect(readWork(withScenes(scenes)).scenes.map((scene) => scene.id), JSON.stringify(scenes)).toEqual(expectedOrder(scenes));
  });

  it('keeps scenes already in position order as they are', () => {
    const scenes = [-Infinity, -1, -0, 0, 3, Infinity].map((position, i) => ({ id: `20000000-0000-4000-8000-00000000000${i}`, position }));
    expect(readWork(withScenes(scenes)).scenes.map((scene) => scene.id)).toEqual(scenes.map((scene) => scene.id));
  });
});
