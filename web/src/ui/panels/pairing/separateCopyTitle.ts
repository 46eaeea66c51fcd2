// The title offered for an unshared copy of a linked work.
import type { Language } from '../../../shared/language';

const SUFFIX: Readonly<Record<Language, string>> = { fr: ' — copie séparée', en: ' — separate copy' };
const LIMIT = 160;

function withSuffix(title: string, suffix: string): string {
  let cut = title.slice(0, LIMIT - suffix.length).trimEnd();
  const last = cut.charCodeAt(cut.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
  return cut + suffix;
}

/** The title with " — copie séparée" (or " — separate copy") within 160 units; never the title itself. */
export function separateCopyTitle(title: string, language: Language): string {
  const suffix = SUFFIX[language];
  const candidate = withSuffix(title, suffix);
  return candidate === title ? withSuffix(title, `${suffix} (2)`) : candidate;
}
