// The page side's check of a printable screenplay before it is shown inside the workshop: only the
// paper and its one style sheet are kept, and only when they hold nothing but plain text markup.

/** What the reading view keeps of a checked page. */
export interface CheckedScreenplayPage {
  /** The outer HTML of the `main` element of class "screenplay-paper". */
  paper: string;
  /** The text of the head's first `style` element. */
  style: string;
}

const STYLE_LIMIT = 8000;
const ALLOWED_ELEMENTS: ReadonlySet<string> = new Set(['MAIN', 'SECTION', 'DIV', 'P', 'SPAN', 'EM', 'STRONG', 'U']);
// Anything that could fetch, or close the style element it is put back into.
const UNSAFE_STYLE = /@import|url\s*\(|[<>]/i;

/**
 * The paper and style sheet of the UTF-8 HTML page `bytes`. Fails with `VELM_EXPORT_FAILED` when either
 * is missing, when the style text passes 8000 characters or holds "@import", "url(" or an angle
 * bracket, or when the paper holds an element other than MAIN, SECTION, DIV, P, SPAN, EM, STRONG and
 * U, or an attribute other than "class".
 */
export function checkScreenplayPage(bytes: Uint8Array): CheckedScreenplayPage {
  const refused = () => new Error('VELM_EXPORT_FAILED');
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw refused();
  }
  const page = new DOMParser().parseFromString(text, 'text/html');
  const paper = page.querySelector('main.screenplay-paper');
  const style = page.head.querySelector('style');
  if (!paper || !style) throw refused();
  const sheet = style.textContent ?? '';
  if (sheet.length > STYLE_LIMIT || UNSAFE_STYLE.test(sheet)) throw refused();
  for (const element of [paper, ...paper.querySelectorAll('*')]) {
    if (!ALLOWED_ELEMENTS.has(element.tagName)) throw refused();
    for (const attribute of element.attributes) if (attribute.name !== 'class') throw refused();
  }
  return { paper: paper.outerHTML, style: sheet };
}

const FORBIDDEN = /[<>:"/\\|?*\u0000-\u001f]/g;
const READING_NAME_UNITS = 100;

/**
 * The name a reading copy is saved under: the title with the file-name characters no system takes
 * replaced by "_", cut to 100 UTF-16 units without splitting a character, trailing dots and spaces
 * removed; "scenario" when nothing is left.
 */
export function readingName(title: string): string {
  let name = title.replace(FORBIDDEN, '_');
  if (name.length > READING_NAME_UNITS) {
    const last = name.charCodeAt(READING_NAME_UNITS - 1);
    // A cut between the halves of a pair would leave half a character behind.
    name = name.slice(0, last >= 0xd800 && last <= 0xdbff ? READING_NAME_UNITS - 1 : READING_NAME_UNITS);
  }
  return name.replace(/[. ]+$/, '') || 'scenario';
}
