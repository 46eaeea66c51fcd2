import { describe, expect, it } from 'vitest';
import { CopyTable } from './copy';

const GROUPS = ['publicationStates', 'contributionKinds', 'syncStates', 'structureKinds', 'referenceKinds'];

describe('CopyTable', () => {
  it('holds the same 324 keys in the same order in both languages', () => {
    expect(Object.keys(CopyTable)).toEqual(['fr', 'en']);
    expect(Object.keys(CopyTable.fr)).toHaveLength(324);
    expect(Object.keys(CopyTable.en)).toEqual(Object.keys(CopyTable.fr));
  });

  it('holds texts everywhere except in the five groups, whose state names match', () => {
    for (const [key, fr] of Object.entries(CopyTable.fr)) {
      const en = (CopyTable.en as Record<string, unknown>)[key];
      if (GROUPS.includes(key)) {
        expect(typeof fr, key).toBe('object');
        expect(Object.keys(en as object), key).toEqual(Object.keys(fr));
      } else {
        expect(typeof fr, key).toBe('string');
        expect(typeof en, key).toBe('string');
      }
    }
  });

  it('has no empty or padded text', () => {
    const texts = (table: object, path: string): [string, string][] =>
      Object.entries(table).flatMap(([key, value]) =>
        typeof value === 'string' ? [[`${path}.${key}`, value] as [string, string]] : texts(value, `${path}.${key}`),
      );
    for (const [path, text] of [...texts(CopyTable.fr, 'fr'), ...texts(CopyTable.en, 'en')]) {
      expect(text.trim(), path).not.toBe('');
      expect(text, path).toBe(text.trim());
      expect(text, path).not.toMatch(/\s{2}|'/); // typographic apostrophes only
    }
  });

  it.each([
    ['syncStates', 'failed', 'Synchronisation interrompue · votre texte est conservé ici', 'Sync interrupted · your text is kept here'],
    ['publicationStates', 'incomplete', 'Historique incomplet — aucun accord confirmé', 'Incomplete history — no confirmed approval'],
    ['contributionKinds', 'changes-needed', 'À reprendre', 'Changes needed'],
    ['structureKinds', 'mini-series', 'Mini-série', 'Mini-series'],
    ['referenceKinds', 'place', 'Lieu', 'Place'],
  ] as const)('group %s.%s reads its state text', (group, state, fr, en) => {
    expect((CopyTable.fr[group] as Record<string, string>)[state]).toBe(fr);
    expect((CopyTable.en[group] as Record<string, string>)[state]).toBe(en);
  });

  it.each([
    ['saved', 'Enregistré sur cet appareil', 'Saved on this device'],
    ['before-restore', 'Avant restauration', 'Before restoration'],
    ['opening', 'Ouverture de l’atelier…', 'Opening your workspace…'],
    ['referenceFailed', 'Fiche non modifiée : vérifiez son titre et la limite de 500 fiches.', 'Card unchanged: check its title and the limit of 500 cards.'],
    ['replaceLimit', 'Plus de 5 000 occurrences. Précisez la recherche ; aucun remplacement effectué.', 'More than 5,000 occurrences. Refine the search; nothing has been replaced.'],
  ] as const)('%s reads its fixed text', (key, fr, en) => {
    expect(CopyTable.fr[key]).toBe(fr);
    expect(CopyTable.en[key]).toBe(en);
  });

  it('ends the review failure with the opinion limit', () => {
    expect(CopyTable.fr.publicationFailed).toMatch(/Une relecture peut contenir jusqu’à 250 avis\.$/);
    expect(CopyTable.en.publicationFailed).toMatch(/A review can contain up to 250 opinions\.$/);
  });
});
