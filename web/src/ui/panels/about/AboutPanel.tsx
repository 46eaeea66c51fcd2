// The "about" panel: what the workshop is, whether it stays available offline, and the web build's
// update and install offers.
import { useLayoutEffect, useState } from 'preact/hooks';
import { CopyTable } from '../../copy';
import type { Language } from '../../../shared/language';
import type { ShellRuntime } from '../../../shell/ShellRuntime';

const ABOUT_TEXTS = {
  fr: {
    intro: 'Votre atelier d’écriture.',
    packaged: 'Votre écriture reste disponible hors ligne.',
    web: 'Les mises à jour se préparent automatiquement et s’appliquent à la prochaine ouverture.',
  },
  en: {
    intro: 'Your writing workshop.',
    packaged: 'Your writing remains available offline.',
    web: 'Updates prepare automatically and apply the next time you open Velm.',
  },
} as const;

export type AboutRuntime = Pick<ShellRuntime, 'packaged' | 'updateAvailable' | 'applying' | 'canInstall' | 'install' | 'subscribe'>;

export interface AboutPanelProps {
  runtime: AboutRuntime;
  language: Language;
  /** Saves the open work, activates the waiting update and reloads; the panel reports its failure. */
  onUpdate: () => Promise<void> | void;
  /** Shows a ready text in the main view's notice. */
  onError: (text: string) => void;
  /** A Library operation runs. */
  busy?: boolean;
}

export function AboutPanel({ runtime, language, onUpdate, onError, busy = false }: AboutPanelProps) {
  const [, setChanges] = useState(0);
  useLayoutEffect(() => runtime.subscribe(() => setChanges((count) => count + 1)), [runtime]);
  const copy = CopyTable[language];
  const texts = ABOUT_TEXTS[language];
  const web = !runtime.packaged;

  const update = async () => {
    try {
      await onUpdate();
    } catch {
      onError(copy.updateFailed);
    }
  };
  const install = async () => {
    try {
      await runtime.install();
    } catch {
      onError(copy.installFailed);
    }
  };

  return (
    <section class="prose-panel application-info">
      <div class="application-intro">
        <p>{texts.intro}</p>
        <p class="panel-feedback">{web ? texts.web : texts.packaged}</p>
      </div>
      {web && runtime.updateAvailable && (
        <div class="panel-actions">
          <p>{copy.updateReady}</p>
          <button type="button" class="export-button" disabled={busy || runtime.applying} onClick={() => void update()}>
            {copy.applyUpdate}
          </button>
        </div>
      )}
      {web && runtime.canInstall && (
        <button type="button" class="export-button" onClick={() => void install()}>
          {copy.installApp}
        </button>
      )}
    </section>
  );
}
