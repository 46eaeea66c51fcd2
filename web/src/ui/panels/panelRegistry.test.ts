import { describe, expect, it } from 'vitest';
import { CopyTable } from '../copy';
import {
  PANEL_IDS,
  WORK_TABS,
  isPanelId,
  panelBack,
  panelFamily,
  panelSubheading,
  panelTitle,
  railExpanded,
  tabKeyTarget,
  togglePanel,
  type PanelId,
} from './panelRegistry';

// The registry as the author meets it: family, French and English titles, back target.
const REGISTRY: [PanelId, string, string, string, PanelId | null][] = [
  ['plan', 'work', 'Plan', 'Outline', 'library'],
  ['timeline', 'work', 'Historique', 'History', 'plan'],
  ['references', 'work', 'Fiches', 'Reference cards', 'plan'],
  ['collaboration', 'work', 'Coauteurs', 'Coauthors', 'plan'],
  ['archive', 'work', 'Garder une copie', 'Keep a copy', 'plan'],
  ['export', 'work', 'Exporter le texte', 'Export text', 'plan'],
  ['import', 'work', 'Ajouter un texte', 'Add text', 'plan'],
  ['trash', 'work', 'Corbeille', 'Trash', 'plan'],
  ['details', 'work', 'Détails de l’ouvrage', 'Work details', 'plan'],
  ['reader', 'work', 'Lecteur de secours', 'Recovery reader', 'archive'],
  ['genesis', 'work', 'Signature du manuscrit', 'Manuscript signature', 'archive'],
  ['search', 'work', 'Recherche', 'Search', 'plan'],
  ['sync', 'work', 'Synchronisation', 'Sync', 'collaboration'],
  ['separate', 'work', 'Continuer séparément', 'Continue separately', 'collaboration'],
  ['sceneContributions', 'work', 'Apports de la scène', 'Scene contributions', 'collaboration'],
  ['review', 'work', 'Relecture', 'Review', 'collaboration'],
  ['workContributions', 'work', 'Apports de l’ouvrage', 'Work contributions', 'plan'],
  ['settings', 'author', 'Atelier', 'Workshop', 'library'],
  ['assistance', 'author', 'Assistant', 'Assistant', 'settings'],
  ['about', 'author', 'Velm', 'Velm', 'settings'],
  ['privacy', 'author', 'Confidentialité', 'Privacy', 'settings'],
  ['library', 'library', 'Bibliothèque', 'Library', null],
  ['join', 'library', 'Rejoindre un ouvrage', 'Join a work', 'library'],
  ['recover', 'library', 'Ouvrir une copie', 'Open a copy', 'library'],
  ['workshop', 'library', 'Copie de la bibliothèque', 'Library copy', 'library'],
  ['session', 'session', 'Repères', 'Progress', 'library'],
];

describe('panel registry', () => {
  it('holds every panel once, with its family, titles and back target', () => {
    expect([...PANEL_IDS].sort()).toEqual(REGISTRY.map(([id]) => id).sort());
    const seen = PANEL_IDS.map((id) => [id, panelFamily(id), panelTitle(id, CopyTable.fr, 'fr'), panelTitle(id, CopyTable.en, 'en'), panelBack(id)]);
    expect(seen).toEqual(REGISTRY.map((row) => [...row]).sort((a, b) => PANEL_IDS.indexOf(a[0] as PanelId) - PANEL_IDS.indexOf(b[0] as PanelId)));
  });

  it('leads every back chain to the library, which has none', () => {
    for (const id of PANEL_IDS) {
      const chain: PanelId[] = [id];
      for (let back = panelBack(id); back !== null; back = panelBack(back)) {
        expect(chain).not.toContain(back);
        chain.push(back);
      }
      expect(chain.at(-1)).toBe('library');
    }
  });

  it.each([
    ['plan', 'work-tabs'],
    ['collaboration', 'work-tabs'],
    ['settings', 'personal-tabs'],
    ['about', 'personal-tabs'],
    ['library', 'none'],
    ['session', 'none'],
    ['privacy', 'section-title'],
    ['trash', 'section-title'],
    ['join', 'section-title'],
  ] as const)('puts under the heading of %s: %s', (id, expected) => {
    expect(panelSubheading(id)).toBe(expected);
  });

  it('knows its ids', () => {
    expect(PANEL_IDS.every(isPanelId)).toBe(true);
    for (const value of ['Plan', 'toString', '', undefined, 3]) expect(isPanelId(value)).toBe(false);
  });
});

describe('rail buttons', () => {
  it.each([
    // open panel, [universe-link, scene-link, author-button, word-count]
    [null, [false, false, false, false]],
    ['library', [true, false, false, false]],
    ['workshop', [true, false, false, false]],
    ['plan', [false, true, false, false]],
    ['reader', [false, true, false, false]],
    ['privacy', [false, false, true, false]],
    ['session', [false, false, false, true]],
  ] as const)('marks the family of %s', (open, expected) => {
    const buttons = ['universe-link', 'scene-link', 'author-button', 'word-count'] as const;
    expect(buttons.map((button) => railExpanded(button, open))).toEqual(expected);
  });

  it('toggles: the open panel closes, another one opens', () => {
    expect(togglePanel(null, 'plan')).toBe('plan');
    expect(togglePanel('plan', 'plan')).toBe(null);
    expect(togglePanel('trash', 'plan')).toBe('plan');
  });
});

describe('work tab keys', () => {
  const none = { altKey: false, ctrlKey: false, metaKey: false };
  it.each([
    ['plan', 'ArrowRight', 'timeline'],
    ['collaboration', 'ArrowRight', 'plan'],
    ['plan', 'ArrowLeft', 'collaboration'],
    ['references', 'ArrowLeft', 'timeline'],
    ['references', 'Home', 'plan'],
    ['timeline', 'End', 'collaboration'],
    ['plan', 'ArrowDown', undefined],
    ['plan', 'Enter', undefined],
  ] as const)('on %s, %s goes to %s', (current, key, expected) => {
    expect(tabKeyTarget(WORK_TABS, current, { key, ...none })).toBe(expected);
  });

  it.each(['altKey', 'ctrlKey', 'metaKey'] as const)('does nothing with %s held', (modifier) => {
    expect(tabKeyTarget(WORK_TABS, 'plan', { key: 'ArrowLeft', ...none, [modifier]: true })).toBeUndefined();
  });
});
