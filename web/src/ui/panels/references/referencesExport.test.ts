import { describe, expect, it } from 'vitest';
import { baseFixture } from '../../../model/fixtures/base';
import { documentFromFixture } from '../../../model/fixtures/documents';
import { readReferences } from '../../../model/work';
import { referencesFileText } from './referencesExport';

const IDS = {
  first: '0a000000-0000-4000-8000-000000000001',
  second: '5b000000-0000-4000-8000-000000000002',
  third: 'f0000000-0000-4000-8000-000000000003',
};

// Stored out of id order, one archived, texts with lines, quotes and a non-Latin script.
function fixtureDocument() {
  return documentFromFixture({
    ...baseFixture(),
    references: {
      [IDS.third]: { kind: 'place', title: 'Le phare', text: 'Au bout de la jetée.\n« Il tourne la nuit. »', archived: false },
      [IDS.first]: { kind: 'character', title: 'Jeanne', text: 'Née en 1921.\tGardienne.', archived: true },
      [IDS.second]: { kind: 'note', title: 'Mots "entre guillemets"', text: '', archived: false },
    },
  });
}

const EXPECTED = `{
  "version": 1,
  "references": [
    {
      "id": "0a000000-0000-4000-8000-000000000001",
      "kind": "character",
      "title": "Jeanne",
      "text": "Née en 1921.\\tGardienne.",
      "archived": true
    },
    {
      "id": "5b000000-0000-4000-8000-000000000002",
      "kind": "note",
      "title": "Mots \\"entre guillemets\\"",
      "text": "",
      "archived": false
    },
    {
      "id": "f0000000-0000-4000-8000-000000000003",
      "kind": "place",
      "title": "Le phare",
      "text": "Au bout de la jetée.\\n« Il tourne la nuit. »",
      "archived": false
    }
  ]
}`;

describe('references.json', () => {
  it('holds every card, archived ones included, in id order with its keys in order, indented by two spaces', () => {
    expect(referencesFileText(readReferences(fixtureDocument()))).toBe(EXPECTED);
  });

  it('sorts by id even when handed cards in another order', () => {
    const cards = readReferences(fixtureDocument()).reverse();
    expect(referencesFileText(cards)).toBe(EXPECTED);
  });

  it('reads the live texts at the time of the export', () => {
    const document = fixtureDocument();
    const cards = readReferences(document);
    cards[1].text.insert(0, 'Ajout. ');
    const parsed = JSON.parse(referencesFileText(readReferences(document)));
    expect(parsed.references[1].text).toBe('Ajout. ');
  });

  it('is a version 1 file with an empty list for a work without cards', () => {
    const document = documentFromFixture({ ...baseFixture(), references: {} });
    expect(referencesFileText(readReferences(document))).toBe('{\n  "version": 1,\n  "references": []\n}');
  });
});
