// The automatic copies block of the copies panel: where the open work's copy goes, how it stands, and
// the actions on it. One action runs at a time; every button waits for it.
import { useLayoutEffect, useState } from 'preact/hooks';
import type { AutomaticCopies, CopyPhase } from '../../../copies';
import type { Language } from '../../../shared/language';
import { CodeField } from './copyParts';

const TEXTS = {
  fr: {
    loading: 'Recherche du dossier…',
    off: '',
    pending: 'Copie à actualiser',
    writing: 'Actualisation de la copie…',
    ready: 'Copie actualisée',
    permission: 'Le dossier n’est pas accessible.',
    failed: 'La copie n’a pas pu être actualisée. Votre texte reste dans Velm.',
    choose: 'Choisir un dossier…',
    allow: 'Autoriser le dossier',
    replace: 'Choisir un autre dossier…',
    retry: 'Réessayer',
    stop: 'Ne plus actualiser',
    code: 'Code d’ouverture',
    last: 'Dernière copie',
    stopped: 'Les fichiers déjà conservés restent dans le dossier.',
    note: 'Une copie chiffrée sera actualisée pendant que cet ouvrage est ouvert. La copie précédente reste disponible. Le code reste séparé des fichiers.',
  },
  en: {
    loading: 'Looking for the folder…',
    off: '',
    pending: 'Copy awaiting update',
    writing: 'Updating your copy…',
    ready: 'Copy updated',
    permission: 'The folder is not accessible.',
    failed: 'The copy could not be updated. Your text remains in Velm.',
    choose: 'Choose a folder…',
    allow: 'Allow folder access',
    replace: 'Choose another folder…',
    retry: 'Retry',
    stop: 'Stop updating',
    code: 'Opening code',
    last: 'Last copy',
    stopped: 'Files already saved remain in the folder.',
    note: 'An encrypted copy will update while this work is open. The previous copy remains available. Keep the code apart from the copy files.',
  },
} as const satisfies Record<Language, Record<CopyPhase | string, string>>;

export interface AutomaticCopySectionProps {
  controller: AutomaticCopies;
  language: Language;
  /** The copy prepared by hand, whose code new automatic copies take. */
  prepared: { code: string } | null;
  /** The author ticked that the prepared copy's code is stored. */
  stored: boolean;
  /** Another operation of the panel runs. */
  disabled: boolean;
}

export function AutomaticCopySection({ controller, language, prepared, stored, disabled }: AutomaticCopySectionProps) {
  const [, setChanges] = useState(0);
  const [acting, setActing] = useState(false);
  useLayoutEffect(() => controller.subscribe(() => setChanges((count) => count + 1)), [controller]);
  if (!controller.supported) return null;

  const texts = TEXTS[language];
  const { phase, destination } = controller;
  const locked = acting || disabled;
  const act = (action: () => Promise<void>) => {
    if (locked) return;
    setActing(true);
    void action()
      .catch(() => undefined)
      .finally(() => setActing(false));
  };
  const button = (label: string, action: () => Promise<void>, enabled = true) => (
    <button type="button" class="export-button" disabled={locked || !enabled} onClick={() => act(action)}>
      {label}
    </button>
  );

  if (!destination) {
    return (
      <div class="automatic-copies">
        {phase !== 'off' && (
          <p class="panel-feedback automatic-copies-status" role="status">
            {texts[phase]}
          </p>
        )}
        {prepared && (
          <>
            <p>{texts.note}</p>
            <div class="panel-actions">
              {button(texts.choose, () => controller.configure({ code: prepared.code }), stored && phase !== 'loading')}
            </div>
          </>
        )}
      </div>
    );
  }

  const savedAt = destination.savedAt;
  return (
    <div class="automatic-copies">
      <h4 class="automatic-copies-folder">{destination.directory.name}</h4>
      <p class="panel-feedback automatic-copies-status" role="status">
        <span>{texts[phase]}</span>
        {savedAt !== null && (
          <>
            {` · ${texts.last} : `}
            <time dateTime={new Date(savedAt).toISOString()}>
              {new Intl.DateTimeFormat(language, { dateStyle: 'short', timeStyle: 'short' }).format(savedAt)}
            </time>
          </>
        )}
      </p>
      <div class="panel-actions">
        {phase === 'permission' && button(texts.allow, () => controller.allow())}
        {phase === 'failed' && button(texts.retry, () => controller.update())}
        {(phase === 'permission' || phase === 'failed') && button(texts.replace, () => controller.replaceDestination())}
        {button(texts.stop, () => controller.stop())}
      </div>
      <details class="automatic-copies-code">
        <summary>{texts.code}</summary>
        <CodeField label={texts.code} code={destination.code} />
        <p>{texts.note}</p>
        <p>{texts.stopped}</p>
      </details>
    </div>
  );
}
