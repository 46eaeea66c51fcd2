import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { baseFixture, BASE_IDS } from '../fixtures/base';
import { documentFromFixture, type WorkFixture } from '../fixtures/documents';
import { readReferences, readWork, referencesMapOf } from '../work';
import { atReferenceLimit, createReference, renameReference, setReferenceArchived } from './references';

const cardId = (index: number) => `${index.toString(16).padStart(8, '0')}-0000-4000-8000-000000000000`;

/// The base work with `count` cards, every other one archived.
function workWithCards(count: number): Y.Doc {
  const fixture: WorkFixture = { ...baseFixture(), references: {} };
  for (let index = 0; index < count; index += 1) {
    fixture.references![cardId(index)] = { kind: 'note', title: `Fiche ${index}`, text: '', archived: index % 2 === 1 };
  }
  return documentFromFixture(fixture);
}

/// Records the updates and their origins that `run` makes.
function watch(document: Y.Doc, run: () => void): { updates: number; origins: unknown[]; error: unknown } {
  const origins: unknown[] = [];
  let updates = 0;
  const onUpdate = (_update: Uint8Array, origin: unknown) => {
    updates += 1;
    origins.push(origin);
  };
  document.on('update', onUpdate);
  let error: unknown;
  try {
    run();
  } catch (thrown) {
    error = thrown;
  }
  document.off('update', onUpdate);
  return { updates, origins, error };
}

const codeOf = (error: unknown) => (error instanceof Error ? error.message : error);

describe('createReference', () => {
  it('adds an active card with the trimmed title and an empty text, in one "reference" transaction', () => {
    const document = workWithCards(0);
    let id = '';
    const seen = watch(document, () => {
      id = createReference(document, 'character', '  Jeanne Vauclair \n');
    });
    expect(seen).toEqual({ updates: 1, origins: ['reference'], error: undefined });
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const [card] = readWork(document).references;
    expect({ ...card, text: card.text.toString() }).toEqual({
      id,
      kind: 'character',
      title: 'Jeanne Vauclair',
      text: '',
      archived: false,
    });
  });

  it.each([
    ['an unknown kind', 'monster', 'Titre'],
    ['a kind that is not a string', 1, 'Titre'],
    ['an empty title', 'place', ''],
    ['a title of spaces only', 'place', ' \t  '],
    ['a title of 161 units after trimming', 'place', `  ${'é'.repeat(161)}  `],
    ['a title with a NUL character', 'note', 'Avant\0après'],
    ['a title with a lone surrogate half', 'note', 'Lune \uD83C'],
    ['a missing title (an absent form field)', 'note', null],
  ])('refuses %s and leaves the document unchanged', (_case, kind, title) => {
    const document = workWithCards(3);
    const before = Y.encodeStateAsUpdate(document);
    const seen = watch(document, () => createReference(document, kind, title));
    expect(codeOf(seen.error)).toBe('VELM_INVALID_REFERENCE');
    expect(seen.updates).toBe(0);
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), before)).toBe(0);
  });

  it('takes a title of exactly 160 units once trimmed', () => {
    const document = workWithCards(0);
    const title = '😀'.repeat(80);
    createReference(document, 'note', ` ${title} `);
    expect(readReferences(document)[0].title).toBe(title);
  });

  it('refuses the 501st card, archived cards counted, while the 500th still goes in', () => {
    const document = workWithCards(499);
    expect(atReferenceLimit(readReferences(document).length)).toBe(false);
    createReference(document, 'place', 'La cinq-centième');
    expect(readReferences(document)).toHaveLength(500);
    expect(atReferenceLimit(500)).toBe(true);

    const before = Y.encodeStateAsUpdate(document);
    const seen = watch(document, () => createReference(document, 'place', 'Une de trop'));
    expect(codeOf(seen.error)).toBe('VELM_INVALID_REFERENCE');
    expect(seen.updates).toBe(0);
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), before)).toBe(0);
    expect(readReferences(document).filter((card) => card.archived)).toHaveLength(249);
  });

  it('refuses to add to a work holding a malformed card', () => {
    const document = workWithCards(1);
    referencesMapOf(document).set('not-a-uuid', new Y.Map());
    expect(() => createReference(document, 'note', 'Titre')).toThrow('VELM_INVALID_REFERENCE');
  });
});

describe('renameReference and setReferenceArchived', () => {
  it('rename trims the title and writes it with the origin "reference"; the same title writes nothing', () => {
    const document = documentFromFixture(baseFixture());
    const renamed = watch(document, () => renameReference(document, BASE_IDS.card, '  Carnet  '));
    expect(renamed).toEqual({ updates: 1, origins: ['reference'], error: undefined });
    expect(readReferences(document)[0].title).toBe('Carnet');
    expect(watch(document, () => renameReference(document, BASE_IDS.card, 'Carnet')).updates).toBe(0);
  });

  it.each([
    ['a blank title', BASE_IDS.card, '   ', 'VELM_INVALID_REFERENCE'],
    ['an overlong title', BASE_IDS.card, 'x'.repeat(161), 'VELM_INVALID_REFERENCE'],
    ['a missing card', cardId(77), 'Titre', 'VELM_REFERENCE_NOT_FOUND'],
  ])('rename refuses %s without changing the document', (_case, id, title, code) => {
    const document = documentFromFixture(baseFixture());
    const before = Y.encodeStateAsUpdate(document);
    expect(codeOf(watch(document, () => renameReference(document, id, title)).error)).toBe(code);
    expect(Buffer.compare(Y.encodeStateAsUpdate(document), before)).toBe(0);
  });

  it('archives and returns a card, keeping its title and text; cards are never deleted', () => {
    const document = documentFromFixture(baseFixture());
    const archived = watch(document, () => setReferenceArchived(document, BASE_IDS.card, true));
    expect(archived).toEqual({ updates: 1, origins: ['reference'], error: undefined });
    let [card] = readReferences(document);
    expect([card.archived, card.title, card.text.toString()]).toEqual([true, 'Note', 'Carte.']);

    setReferenceArchived(document, BASE_IDS.card, false);
    [card] = readReferences(document);
    expect([card.archived, card.title, card.text.toString()]).toEqual([false, 'Note', 'Carte.']);
    expect(referencesMapOf(document).size).toBe(1);
  });

  it.each([
    ['a value that is not a boolean', BASE_IDS.card, 'true', 'VELM_INVALID_REFERENCE'],
    ['a missing card', cardId(5), true, 'VELM_REFERENCE_NOT_FOUND'],
  ])('archiving refuses %s', (_case, id, value, code) => {
    const document = documentFromFixture(baseFixture());
    const seen = watch(document, () => setReferenceArchived(document, id, value));
    expect([codeOf(seen.error), seen.updates]).toEqual([code, 0]);
  });
});
