// The panels of the main view: each id's family, title and back target, and the tab rows.
import type { CopyTexts } from '../copy';
import type { Language } from '../../shared/language';

export const PANEL_IDS = [
  'plan',
  'timeline',
  'references',
  'collaboration',
  'archive',
  'export',
  'import',
  'trash',
  'details',
  'reader',
  'genesis',
  'search',
  'sync',
  'separate',
  'sceneContributions',
  'review',
  'workContributions',
  'settings',
  'assistance',
  'about',
  'privacy',
  'library',
  'join',
  'recover',
  'workshop',
  'session',
] as const;

export type PanelId = (typeof PANEL_IDS)[number];

/** Which rail button a panel marks and which heading its header shows. */
export type PanelFamily = 'work' | 'author' | 'library' | 'session';

const LIBRARY_IDS: ReadonlySet<PanelId> = new Set(['library', 'join', 'workshop', 'recover']);
const AUTHOR_IDS: ReadonlySet<PanelId> = new Set(['settings', 'assistance', 'about', 'privacy']);
const ARCHIVE_CHILDREN: ReadonlySet<PanelId> = new Set(['reader', 'genesis']);
const COLLABORATION_CHILDREN: ReadonlySet<PanelId> = new Set(['sceneContributions', 'review', 'separate', 'sync']);
const LIBRARY_CHILDREN: ReadonlySet<PanelId> = new Set(['plan', 'settings', 'session']);

// Titles that are not the copy text of the same key.
const FIXED_TITLES: Readonly<Partial<Record<PanelId, Readonly<Record<Language, string>>>>> = {
  about: { fr: 'Velm', en: 'Velm' },
  privacy: { fr: 'Confidentialité', en: 'Privacy' },
  details: { fr: 'Détails de l’ouvrage', en: 'Work details' },
  recover: { fr: 'Ouvrir une copie', en: 'Open a copy' },
  join: { fr: 'Rejoindre un ouvrage', en: 'Join a work' },
  export: { fr: 'Exporter le texte', en: 'Export text' },
  import: { fr: 'Ajouter un texte', en: 'Add text' },
  workshop: { fr: 'Copie de la bibliothèque', en: 'Library copy' },
  reader: { fr: 'Lecteur de secours', en: 'Recovery reader' },
  sceneContributions: { fr: 'Apports de la scène', en: 'Scene contributions' },
  review: { fr: 'Relecture', en: 'Review' },
  separate: { fr: 'Continuer séparément', en: 'Continue separately' },
};

type CopyTitleKey = Exclude<PanelId, keyof typeof FIXED_TITLES | 'archive'>;

export const WORK_TABS: readonly PanelId[] = ['plan', 'timeline', 'references', 'collaboration'];
export const PERSONAL_TABS: readonly PanelId[] = ['settings', 'assistance', 'about'];
/** The rows of tool buttons at the foot of the plan. */
export const WORK_TOOLS: readonly (readonly PanelId[])[] = [['archive', 'export', 'import'], ['trash']];

export function isPanelId(value: unknown): value is PanelId {
  return typeof value === 'string' && (PANEL_IDS as readonly string[]).includes(value);
}

export function panelFamily(id: PanelId): PanelFamily {
  if (LIBRARY_IDS.has(id)) return 'library';
  if (id === 'session') return 'session';
  if (AUTHOR_IDS.has(id)) return 'author';
  return 'work';
}

/** The panel the back button opens; null for the library itself. */
export function panelBack(id: PanelId): PanelId | null {
  if (id === 'library') return null;
  if (LIBRARY_CHILDREN.has(id)) return 'library';
  if (ARCHIVE_CHILDREN.has(id)) return 'archive';
  if (COLLABORATION_CHILDREN.has(id)) return 'collaboration';
  const family = panelFamily(id);
  if (family === 'author') return 'settings';
  if (family === 'library') return 'library';
  return 'plan';
}

export function panelTitle(id: PanelId, copy: CopyTexts, language: Language): string {
  if (id === 'archive') return copy.keepCopy;
  const fixed = FIXED_TITLES[id];
  if (fixed) return fixed[language];
  return copy[id as CopyTitleKey];
}

export const isWorkTab = (id: PanelId) => WORK_TABS.includes(id);
export const isPersonalTab = (id: PanelId) => PERSONAL_TABS.includes(id);

/** What stands under the header's heading: the work tabs, the personal tabs, the section title or nothing. */
export function panelSubheading(id: PanelId): 'work-tabs' | 'personal-tabs' | 'section-title' | 'none' {
  if (isWorkTab(id)) return 'work-tabs';
  if (isPersonalTab(id)) return 'personal-tabs';
  if (id === 'library' || id === 'session') return 'none';
  return 'section-title';
}

/** The rail buttons and the panel each toggles. */
export type RailButton = 'universe-link' | 'scene-link' | 'author-button' | 'word-count';

export const RAIL_PANELS: Readonly<Record<RailButton, PanelId>> = {
  'universe-link': 'library',
  'scene-link': 'plan',
  'author-button': 'settings',
  'word-count': 'session',
};

/** Whether a rail button shows its panel as open: its family is open, or for the counter the panel itself. */
export function railExpanded(button: RailButton, open: PanelId | null): boolean {
  if (open === null) return false;
  switch (button) {
    case 'universe-link':
      return panelFamily(open) === 'library';
    case 'scene-link':
      return panelFamily(open) === 'work';
    case 'author-button':
      return panelFamily(open) === 'author';
    case 'word-count':
      return open === 'session';
  }
}

/** Opening a panel from the rail or a tab toggles it: the open one closes. */
export const togglePanel = (open: PanelId | null, id: PanelId): PanelId | null => (open === id ? null : id);

export interface TabKey {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** The tab that a key on tab `current` moves to, wrapping around; undefined when the key does nothing. */
export function tabKeyTarget(tabs: readonly PanelId[], current: PanelId, event: TabKey): PanelId | undefined {
  if (event.altKey || event.ctrlKey || event.metaKey) return undefined;
  const index = tabs.indexOf(current);
  if (index < 0 || tabs.length === 0) return undefined;
  switch (event.key) {
    case 'ArrowRight':
      return tabs[(index + 1) % tabs.length];
    case 'ArrowLeft':
      return tabs[(index - 1 + tabs.length) % tabs.length];
    case 'Home':
      return tabs[0];
    case 'End':
      return tabs[tabs.length - 1];
    default:
      return undefined;
  }
}
