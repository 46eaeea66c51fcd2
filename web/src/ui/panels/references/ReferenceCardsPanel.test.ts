import { describe, expect, it } from 'vitest';
import { CopyTable } from '../../copy';
import { REFERENCE_PANEL_TEXTS } from './ReferenceCardsPanel';

describe('the reference cards panel texts', () => {
  it('has the panel texts for the limit and the refused change in both languages', () => {
    expect(REFERENCE_PANEL_TEXTS.fr.limit).toBe('La limite de 500 fiches est atteinte, fiches archivées comprises.');
    expect(REFERENCE_PANEL_TEXTS.en.limit).toBe('The limit of 500 cards has been reached, including archived cards.');
    expect(CopyTable.fr.referenceFailed).toBe('Fiche non modifiée : vérifiez son titre et la limite de 500 fiches.');
    expect(Object.keys(REFERENCE_PANEL_TEXTS.en)).toEqual(Object.keys(REFERENCE_PANEL_TEXTS.fr));
  });
});
