// The two sample works. Their texts are data modules of their own, loaded on first use.
import type { ManuscriptDraft } from '../operations';
import type { WorkDetails } from '../work';
import { sha256Hex } from '../../shared/encoding';
import { LITERARY_AUTHOR, parseLiterarySample } from './parse';

/** UTF-8 length and SHA-256 of the literary edition as shipped; any other text is refused. */
export const LITERARY_BYTES = 62_498;
export const LITERARY_SHA256 = '092ee8ae672d0b4f42060b1d56cd8b42a294d1fc63f1dd46fa220aa21e5d3695';

export const LITERARY_DETAILS: Readonly<WorkDetails> = Object.freeze({
  author: LITERARY_AUTHOR,
  summary: 'Une nouvelle de science-fiction en quatorze chapitres.',
  language: 'en',
});

export const SCREENPLAY_FILM = 'The Allotment Array';
/** UTF-16 units of the fourteen scene texts as shipped. */
export const SCREENPLAY_UNITS = 14_282;
export const SCREENPLAY_CHAPTER = 'Scénario';
export const SCREENPLAY_DETAILS: Readonly<WorkDetails> = Object.freeze({
  author: 'Teo Varga',
  summary:
    '« The Allotment Array », court métrage écrit par Teo Varga, version de travail du 2 juin 2025 ; ' +
    'droits : le projet Velm, qui verse ce texte au domaine public (CC0 1.0). La présentation suit le format Fountain.',
  language: 'en',
});

/** The literary sample's draft, once its edition is the one shipped. */
export async function loadLiterarySample(): Promise<ManuscriptDraft> {
  const { LITERARY_TEXT } = await import('./literary-text');
  const bytes = new TextEncoder().encode(LITERARY_TEXT);
  if (bytes.length !== LITERARY_BYTES || (await sha256Hex(bytes)) !== LITERARY_SHA256) {
    throw new Error('VELM_EXAMPLE_EDITION');
  }
  return parseLiterarySample(LITERARY_TEXT);
}

/** The screenplay sample's draft: the film's fourteen scenes in one chapter. */
export async function loadScreenplaySample(): Promise<ManuscriptDraft> {
  const { SCREENPLAY_SCENES } = await import('./screenplay-scenes');
  return {
    title: SCREENPLAY_FILM,
    chapters: [{ title: SCREENPLAY_CHAPTER, scenes: SCREENPLAY_SCENES.map(({ title, text }) => ({ title, text })) }],
  };
}
