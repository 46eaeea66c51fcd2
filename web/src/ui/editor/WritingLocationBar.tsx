import type { Language } from '../../shared/language';
import { numberedTitle } from './numberedTitle';
import './editor.css';

const TEXTS: Readonly<Record<Language, { place: string; previous: string; next: string }>> = {
  fr: { place: 'Position dans l’ouvrage', previous: 'Scène précédente', next: 'Scène suivante' },
  en: { place: 'Place in the work', previous: 'Previous scene', next: 'Next scene' },
};

export interface WritingLocationBarProps {
  /// The chapter's plain title.
  chapter: string;
  scene: string;
  language: Language;
  episodic?: boolean;
  onPrevious?: () => void;
  onNext?: () => void;
}

/// Where the author writes: chapter and scene, with the neighbouring scenes a step away.
export function WritingLocationBar({ chapter, scene, language, episodic = false, onPrevious, onNext }: WritingLocationBarProps) {
  const texts = TEXTS[language];
  const chapterTitle = numberedTitle(chapter, episodic ? 'episode' : 'chapter', language);
  const sceneTitle = numberedTitle(scene, 'scene', language);
  return (
    <div class="writing-location" role="group" aria-label={texts.place}>
      <button type="button" title={texts.previous} aria-label={texts.previous} disabled={!onPrevious} onClick={() => onPrevious?.()}>
        ‹
      </button>
      <span class="writing-location-chapter" title={chapterTitle}>
        {chapterTitle}
      </span>
      <span class="writing-location-separator" aria-hidden="true">
        ·
      </span>
      <span class="writing-location-scene" title={sceneTitle}>
        {sceneTitle}
      </span>
      <button type="button" title={texts.next} aria-label={texts.next} disabled={!onNext} onClick={() => onNext?.()}>
        ›
      </button>
    </div>
  );
}
