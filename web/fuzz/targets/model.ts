// The read model over random documents, and the shared base64url decoder.
//
// readWork: a work map whose fields are right, missing or of another kind, with chapters, chapter
// titles, an order, season keys and scenes drawn the same way. It must refuse with one of its own
// texts or read a view; a view read again from the document's encoded state must be the same.
import fc from 'fast-check';
import * as Y from 'yjs';
import { manuscriptText, readWork, type WorkView } from '../../src/model';
import { CHAPTER_TITLE_KEY, SEASON_RANK_KEY, SEASON_TITLE_KEY } from '../../src/model/work';
import { decodeBase64Url, encodeBase64Url } from '../../src/shared/encoding';
import { isCleanRefusal, type FuzzTarget } from '../support';

const READ_REFUSALS = ['Unsupported manuscript format.', 'Invalid manuscript structure.', 'Invalid scene text.'];

type Value = { kind: 'json'; value: unknown } | { kind: 'text'; value: string } | { kind: 'list'; items: (string | number)[] };

const value: fc.Arbitrary<Value> = fc.oneof(
  fc.record({ kind: fc.constant('json' as const), value: fc.jsonValue({ maxDepth: 1 }) }),
  fc.record({ kind: fc.constant('text' as const), value: fc.string({ maxLength: 12 }) }),
  fc.record({ kind: fc.constant('list' as const), items: fc.array(fc.oneof(fc.string({ maxLength: 6 }), fc.integer()), { maxLength: 4 }) }),
);

const ids = ['a', 'b', 'Un', ' ', ''];
const sceneRecipe = fc.record({
  id: fc.oneof(fc.uuid(), fc.string({ maxLength: 4 })),
  chapter: fc.constantFrom(...ids),
  title: fc.oneof(fc.string({ maxLength: 8 }), fc.constant('Scène')),
  trashed: fc.oneof(fc.boolean(), fc.constant(null)),
  text: fc.oneof(fc.string({ maxLength: 16 }), fc.constant(null)),
  position: fc.option(fc.integer(), { nil: undefined }),
});

export interface WorkRecipe {
  version: number | null;
  title: Value | null;
  chapters: string[];
  extras: [string, Value][];
  scenes: { id: string; chapter: string; title: string; trashed: boolean | null; text: string | null; position?: number }[];
}

function stored(v: Value): unknown {
  if (v.kind === 'text') return new Y.Text(v.value);
  if (v.kind === 'list') return Y.Array.from(v.items as (string | number)[]);
  return v.value;
}

function documentOf(recipe: WorkRecipe): Y.Doc {
  const document = new Y.Doc();
  document.transact(() => {
    const work = document.getMap<unknown>('work');
    if (recipe.version !== null) work.set('version', recipe.version);
    if (recipe.title !== null) work.set('title', recipe.title.kind === 'text' ? recipe.title.value : stored(recipe.title));
    work.set('chapters', Y.Array.from(recipe.chapters));
    for (const [key, v] of recipe.extras) work.set(key, stored(v));
    work.set(
      'scenes',
      Y.Array.from(
        recipe.scenes.map((s) => {
          const scene = new Y.Map<unknown>();
          scene.set('id', s.id);
          scene.set('chapter', s.chapter);
          scene.set('title', s.title);
          if (s.trashed !== null) scene.set('trashed', s.trashed);
          if (s.text !== null) scene.set('text', new Y.Text(s.text));
          if (s.position !== undefined) scene.set('position', s.position);
          return scene;
        }),
      ),
    );
  });
  return document;
}

const shape = (view: WorkView) =>
  JSON.stringify({
    title: view.title,
    details: view.details,
    chapters: view.chapters,
    chapterTitles: view.chapterTitles,
    series: view.series,
    scenes: view.scenes.map((s) => ({ ...s, text: String(s.text) })),
    references: view.references.map((r) => ({ ...r, text: String(r.text) })),
    manuscript: manuscriptText(view),
  });

export const readWorkTarget: FuzzTarget<WorkRecipe> = {
  name: 'read_work',
  recipe: fc.record({
    version: fc.oneof(fc.constant(1), fc.constant(null), fc.integer({ min: -1, max: 3 })),
    title: fc.oneof(fc.constant(null), fc.record({ kind: fc.constant('text' as const), value: fc.string({ maxLength: 10 }) }), value),
    chapters: fc.array(fc.constantFrom(...ids), { maxLength: 4 }),
    extras: fc.array(
      fc.tuple(
        fc.oneof(
          fc.constantFrom('chapterOrder', 'author', 'summary', 'language', 'kind', 'series', 'references'),
          fc.constantFrom(...ids).map((id) => CHAPTER_TITLE_KEY + id),
          fc.constantFrom('s1', 's2').map((id) => SEASON_TITLE_KEY + id),
          fc.constantFrom('s1', 's2').map((id) => SEASON_RANK_KEY + id),
        ),
        value,
      ),
      { maxLength: 4 },
    ),
    scenes: fc.array(sceneRecipe, { maxLength: 4 }),
  }),
  async check(recipe) {
    const document = documentOf(recipe);
    let view: WorkView;
    try {
      view = readWork(document);
    } catch (error) {
      const clean = isCleanRefusal(error) || (error instanceof Error && READ_REFUSALS.includes(error.message));
      if (!clean) throw new Error(`an unclear refusal: ${String(error)}`);
      return;
    }
    const copy = new Y.Doc();
    Y.applyUpdate(copy, Y.encodeStateAsUpdate(document));
    if (shape(readWork(copy)) !== shape(view)) throw new Error('the view changed through the encoded state');
  },
};

export interface Base64Recipe {
  text: string;
  bytes: number[];
  limit: number;
}

export const base64UrlTarget: FuzzTarget<Base64Recipe> = {
  name: 'base64url',
  recipe: fc.record({
    text: fc.oneof(fc.string({ unit: fc.constantFrom(...'AQgw_-+/=aZ09 '.split('')), maxLength: 24 }), fc.string({ maxLength: 12 })),
    bytes: fc.array(fc.integer({ min: 0, max: 255 }), { maxLength: 40 }),
    limit: fc.integer({ min: 0, max: 48 }),
  }),
  async check({ text, bytes, limit }) {
    try {
      const decoded = decodeBase64Url(text, limit);
      if (encodeBase64Url(decoded) !== text) throw new Error('accepted a text that is not canonical');
      if (decoded.length > limit) throw new Error('decoded past the limit');
    } catch (error) {
      if (!isCleanRefusal(error)) throw error;
    }
    const canonical = encodeBase64Url(Uint8Array.from(bytes));
    const round = decodeBase64Url(canonical, bytes.length);
    if (round.length !== bytes.length || round.some((b, i) => b !== bytes[i])) throw new Error('canonical base64url changed');
  },
};
