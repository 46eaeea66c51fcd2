// Inline text of a screenplay paragraph: emphasis read from Fountain markers, and the escaping of
// page text. Segments carry their style stack, outermost first.

export type Emphasis = 'strong' | 'em' | 'u';

/** A run of text under its styles, outermost first. */
export interface Segment {
  text: string;
  styles: readonly Emphasis[];
}

// Controls the page refuses, and surrogates without their other half.
const REFUSED = /[\u0000-\u0008\u000b\u000c\u000e-\u001f]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

/** Fails with `VELM_EXPORT_CHARACTERS` when `text` holds a character the page refuses. */
export function checkPageText(text: string): void {
  if (REFUSED.test(text)) throw new Error('VELM_EXPORT_CHARACTERS');
}

/** "&", "<" and ">" as entities; nothing else. */
export const escapeHtml = (text: string) => text.replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));

const TAGS: Readonly<Record<string, readonly Emphasis[]>> = { _: ['u'], '*': ['em'], '**': ['strong'], '***': ['strong', 'em'] };

type Token = { kind: 'text'; text: string } | { kind: 'marker'; marker: string; opens?: number; closes?: number };

const isSpace = (character: string | undefined) => character !== undefined && /\s/.test(character);

/**
 * The segments of one paragraph's text with its emphasis: "_" underline, "*" italic, "**" bold, "***"
 * bold italic; a backslash keeps the next "*", "_" or backslash as text; a marker that never closes
 * stays as text. Fails with `VELM_EXPORT_CHARACTERS` for a refused character.
 */
export function readEmphasis(text: string): Segment[] {
  checkPageText(text);
  const tokens: Token[] = [];
  const stack: number[] = [];
  const plain = (value: string) => {
    const last = tokens.at(-1);
    if (last?.kind === 'text') last.text += value;
    else tokens.push({ kind: 'text', text: value });
  };
  let at = 0;
  while (at < text.length) {
    const character = text[at];
    if (character === '\\') {
      const next = text[at + 1];
      if (next === '*' || next === '_' || next === '\\') {
        plain(next);
        at += 2;
      } else {
        plain('\\');
        at += 1;
      }
      continue;
    }
    if (character !== '*' && character !== '_') {
      let end = at;
      while (end < text.length && text[end] !== '*' && text[end] !== '_' && text[end] !== '\\') end += 1;
      plain(text.slice(at, end));
      at = end;
      continue;
    }
    let marker = '_';
    if (character === '*') {
      let run = 1;
      while (run < 3 && text[at + run] === '*') run += 1;
      marker = '*'.repeat(run);
    }
    const before = text[at - 1];
    const after = text[at + marker.length];
    const top = stack.at(-1);
    const index = tokens.length;
    if (top !== undefined && (tokens[top] as { marker: string }).marker === marker && at > 0 && !isSpace(before)) {
      stack.pop();
      (tokens[top] as { opens?: number }).opens = index;
      tokens.push({ kind: 'marker', marker, closes: top });
    } else if (after !== undefined && !isSpace(after)) {
      stack.push(index);
      tokens.push({ kind: 'marker', marker });
    } else {
      plain(marker);
    }
    at += marker.length;
  }
  const segments: Segment[] = [];
  let styles: Emphasis[] = [];
  for (const token of tokens) {
    if (token.kind === 'text') {
      if (token.text !== '') segments.push({ text: token.text, styles });
    } else if (token.opens !== undefined) {
      styles = [...styles, ...TAGS[token.marker]];
    } else if (token.closes !== undefined) {
      styles = styles.slice(0, styles.length - TAGS[token.marker].length);
    } else {
      // Never closed: the marker is text after all.
      const last = segments.at(-1);
      if (last && last.styles === styles) last.text += token.marker;
      else segments.push({ text: token.marker, styles });
    }
  }
  return segments;
}
