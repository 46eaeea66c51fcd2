// The reader's texts in French and English, and the fixed words of moments, contributions, opinions and
// seal checks. Every element showing one of these texts names its key in `data-copy`.
import copyTables from './copy.json';

export type ReaderLanguage = 'fr' | 'en';

const tables = copyTables as { fr: Record<string, string>; en: Record<string, string> };

export type CopyKey = keyof typeof copyTables.fr;

export const COPY: Readonly<Record<ReaderLanguage, Readonly<Record<CopyKey, string>>>> = tables as Record<ReaderLanguage, Record<CopyKey, string>>;

export const MOMENT_KINDS: Readonly<Record<ReaderLanguage, Readonly<Record<string, string>>>> = {
  fr: { opening: 'Ouverture', automatic: 'Repère automatique', manual: 'Repère', 'before-restore': 'Avant restauration', 'before-import': 'Avant import' },
  en: { opening: 'Opening', automatic: 'Automatic marker', manual: 'Marker', 'before-restore': 'Before restore', 'before-import': 'Before import' },
};

export const CONTRIBUTION_WORDS: Readonly<Record<ReaderLanguage, Readonly<Record<string, string>>>> = {
  fr: { contribution: 'Apport', comment: 'Commentaire', ready: 'Prêt à relire', 'changes-needed': 'Reprise demandée' },
  en: { contribution: 'Contribution', comment: 'Comment', ready: 'Ready to review', 'changes-needed': 'Changes needed' },
};

export const OPINION_WORDS: Readonly<Record<ReaderLanguage, Readonly<Record<string, string>>>> = {
  fr: {
    approve: 'Accord sur cette version',
    'changes-needed': 'Reprise demandée',
    outdated: 'Avis sur une autre version',
    diverged: 'Avis concurrents',
    incomplete: 'Historique incomplet',
  },
  en: {
    approve: 'Accord sur cette version',
    'changes-needed': 'Changes requested',
    outdated: 'Opinion on another version',
    diverged: 'Concurrent opinions',
    incomplete: 'Incomplete history',
  },
};

export const SEAL_WORDS: Readonly<Record<ReaderLanguage, Readonly<Record<string, string>>>> = {
  fr: { unchecked: 'non contrôlé', match: 'conforme', mismatch: 'différent', invalid: 'refusé' },
  en: { unchecked: 'not checked', match: 'matches', mismatch: 'differs', invalid: 'rejected' },
};
