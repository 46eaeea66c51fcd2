// The small product link at the top of the writing view. A plain link to a new tab in the web
// build; in the desktop build the host opens the site in the default browser.
import { WEBSITE_HOST, WEBSITE_URL } from '../../shell/buildSettings';
import { openWebsiteLink } from '../../shell/website';
import type { Language } from '../../shared/language';

export const HOME_LINK_TEXTS: Readonly<Record<Language, { label: string; failed: (host: string) => string }>> = {
  fr: { label: 'Velm — site officiel', failed: (host) => `Le site n’a pas pu être ouvert. Retrouvez-le sur ${host}.` },
  en: { label: 'Velm — official website', failed: (host) => `The website could not be opened. Visit ${host}.` },
};

/** The notice shown when the site could not be opened. */
export function websiteFailedNotice(language: Language, host: string = WEBSITE_HOST): string {
  return (HOME_LINK_TEXTS[language] ?? HOME_LINK_TEXTS.fr).failed(host);
}

export interface HomeLinkProps {
  language: Language;
  packaged: boolean;
  /** Shows a ready text in the main view's notice. */
  onError: (text: string) => void;
  /** The desktop build's opener; the default asks the host. */
  open?: () => Promise<void>;
}

export function HomeLink({ language, packaged, onError, open = openWebsiteLink }: HomeLinkProps) {
  const texts = HOME_LINK_TEXTS[language] ?? HOME_LINK_TEXTS.fr;
  const click = (event: MouseEvent) => {
    if (!packaged) return;
    // The window refuses new windows: the link's own navigation must never run.
    event.preventDefault();
    open().catch(() => onError(websiteFailedNotice(language)));
  };
  return (
    <a
      class="atelier-home"
      href={WEBSITE_URL}
      target="_blank"
      rel="noopener noreferrer"
      aria-label={texts.label}
      title={WEBSITE_HOST}
      onClick={click}
    >
      v
    </a>
  );
}
