// Screenplay lines and pages: every paragraph broken into lines of a fixed number of columns, and
// the lines laid out on pages of 54 in the screenplay manner (no heading alone at a page foot, no
// single action line carried over, "(MORE)" and "(CONT’D)" across pages, dual dialogue side by side).
import { escapeHtml, type Emphasis, type Segment } from './inline';

export const PAGE_LINES = 54;
export const COUNTED_LINE_LIMIT = 20_000;
const EMPHASIS_DEPTH_LIMIT = 32;
const CUE_LINE_LIMIT = 10;
const PENDING_CLUSTER_LIMIT = 256;
export const TITLE_WIDTH = 59;
const DUAL_WIDTH = 27;
const WIDTHS: Readonly<Record<string, number>> = { dialogue: 34, parenthetical: 24, character: 36 };
const CONTINUED = ' (CONT’D)';

/** One paragraph of the page as the writer reads it from Fountain. */
export interface Paragraph {
  /** Its class: the Fountain kind, or "" for the lines of the title page. */
  kind: string;
  segments: Segment[];
  /** The scene number of a numbered heading. */
  number?: string;
}

/** What the screenplay writer hands over: paragraphs or page breaks, a blank, or a dual dialogue. */
export type Block =
  | { type: 'blank' }
  | { type: 'paragraphs'; items: (Paragraph | 'break')[]; dialogue: boolean }
  | { type: 'dual'; left: Paragraph[]; right: Paragraph[] };

/** One line of a page. */
export interface Line {
  html: string;
  kind: string;
  text: string;
  width: number;
}

/** Counts every line made, and stops the export past 20,000. */
export class LineCounter {
  private count = 0;
  add(lines = 1): void {
    this.count += lines;
    if (this.count > COUNTED_LINE_LIMIT) throw new Error('VELM_EXPORT_LIMIT');
  }
}

const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
const ZERO_WIDTH = /^[\p{M}\u200d\ufe0f]+$/u;
const DOUBLE_WIDTH = /[\p{Extended_Pictographic}\p{Emoji_Presentation}\u20e3\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uff01-\uff60\uffe0-\uffe6]/u;
const SPACE_ONLY = /^\s+$/u;

/** Columns one grapheme cluster takes: 0, 1 or 2. */
export function clusterWidth(cluster: string): number {
  if (ZERO_WIDTH.test(cluster)) return 0;
  return DOUBLE_WIDTH.test(cluster) ? 2 : 1;
}

/** Columns a text takes. */
export const textWidth = (text: string) => {
  let width = 0;
  for (const { segment } of graphemes.segment(text)) width += clusterWidth(segment);
  return width;
};

interface Cluster {
  text: string;
  width: number;
  styles: readonly Emphasis[];
}

function renderClusters(clusters: readonly Cluster[]): string {
  let html = '';
  let open: readonly Emphasis[] = [];
  for (const cluster of clusters) {
    let shared = 0;
    while (shared < open.length && shared < cluster.styles.length && open[shared] === cluster.styles[shared]) shared += 1;
    for (let i = open.length - 1; i >= shared; i--) html += `</${open[i]}>`;
    for (let i = shared; i < cluster.styles.length; i++) html += `<${cluster.styles[i]}>`;
    open = cluster.styles;
    html += escapeHtml(cluster.text);
  }
  for (let i = open.length - 1; i >= 0; i--) html += `</${open[i]}>`;
  return html;
}

const paragraphTag = (kind: string, inner: string) => (kind === '' ? `<p>${inner}</p>` : `<p class="${kind}">${inner}</p>`);

/** The lines of one paragraph at `width` columns; each counts one line. */
export function wrapParagraph(paragraph: Paragraph, width: number, counter: LineCounter): Line[] {
  const lines: Line[] = [];
  let pending: Cluster[] = [];
  let pendingWidth = 0;
  const emit = (count: number) => {
    counter.add();
    const taken = pending.slice(0, count);
    pending = pending.slice(count);
    const takenWidth = taken.reduce((sum, cluster) => sum + cluster.width, 0);
    pendingWidth -= takenWidth;
    let inner = renderClusters(taken);
    let kind = paragraph.kind;
    if (paragraph.number !== undefined && lines.length === 0) {
      const number = `<span class="scene-number">${escapeHtml(paragraph.number)}</span>`;
      inner = number + number + inner;
      kind = 'heading numbered';
    }
    lines.push({ html: paragraphTag(kind, inner), kind: paragraph.kind, text: taken.map((cluster) => cluster.text).join(''), width: takenWidth });
  };
  for (const segment of paragraph.segments) {
    if (segment.styles.length > EMPHASIS_DEPTH_LIMIT) throw new Error('VELM_EXPORT_LIMIT');
    for (const { segment: text } of graphemes.segment(segment.text)) {
      const cluster = { text, width: clusterWidth(text), styles: segment.styles };
      while (pending.length > 0 && pendingWidth + cluster.width > width) {
        let cut = -1;
        for (let i = pending.length - 1; i >= 1; i--) {
          if (SPACE_ONLY.test(pending[i].text)) {
            cut = i;
            break;
          }
        }
        emit(cut >= 1 ? cut + 1 : pending.length);
      }
      pending.push(cluster);
      pendingWidth += cluster.width;
      if (pending.length > PENDING_CLUSTER_LIMIT) emit(pending.length);
    }
  }
  if (pending.length > 0 || lines.length === 0) emit(pending.length);
  return lines;
}

type Unit =
  | { type: 'blank' }
  | { type: 'break' }
  | { type: 'dialogue'; left: Line[]; right?: Line[]; keep: boolean }
  | { type: 'ordinary'; lines: Line[] };

const SPEAKING: ReadonlySet<string> = new Set(['character', 'dialogue', 'parenthetical']);
const widthOf = (kind: string, dual: boolean) => (dual ? DUAL_WIDTH : (WIDTHS[kind] ?? TITLE_WIDTH));

function toUnits(blocks: readonly Block[], counter: LineCounter): Unit[] {
  const units: Unit[] = [];
  for (const block of blocks) {
    if (block.type === 'blank') {
      counter.add();
      units.push({ type: 'blank' });
    } else if (block.type === 'dual') {
      const side = (paragraphs: Paragraph[]) => {
        const lines = paragraphs.flatMap((paragraph) => wrapParagraph(paragraph, DUAL_WIDTH, counter));
        if (lines.some((line) => !SPEAKING.has(line.kind))) throw new Error('VELM_SCREENPLAY_SYNTAX');
        return lines;
      };
      units.push({ type: 'dialogue', left: side(block.left), right: side(block.right), keep: false });
    } else {
      let part: Paragraph[] = [];
      const flush = () => {
        const lines = part.flatMap((paragraph) => wrapParagraph(paragraph, widthOf(paragraph.kind, false), counter));
        part = [];
        if (lines.length === 0) return;
        if (block.dialogue && lines[0].kind === 'character') {
          let speech = 0;
          while (speech < lines.length && SPEAKING.has(lines[speech].kind)) speech += 1;
          units.push({ type: 'dialogue', left: lines.slice(0, speech), keep: false });
          if (speech < lines.length) units.push({ type: 'ordinary', lines: lines.slice(speech) });
        } else units.push({ type: 'ordinary', lines });
      };
      for (const item of block.items) {
        if (item === 'break') {
          flush();
          units.push({ type: 'break' });
        } else part.push(item);
      }
      flush();
    }
  }
  return units;
}

const cueLength = (side: readonly Line[]) => {
  let n = 0;
  while (n < side.length && side[n].kind === 'character') n += 1;
  return n;
};

function dialogueMinimum(side: readonly Line[]): number {
  let n = cueLength(side);
  const cue = n;
  while (n < side.length && side[n].kind === 'parenthetical') n += 1;
  return cue + (n - cue) + 2;
}

function actionMinimum(lines: readonly Line[], from: number): number {
  if (lines[from]?.kind !== 'action') return 1;
  let n = 0;
  while (n < 4 && from + n < lines.length && lines[from + n].kind === 'action') n += 1;
  return n < 4 ? n : 2;
}

const SENTENCE_END = /[.!?…]["'\u201d\u2019)]?\s*$/u;
const CONTINUED_END = /\(CONT[’']D\)\s*$/i;

/** A copy of the cue, marked as continued; each of its lines counts one line. */
function continuationCue(cue: readonly Line[], width: number, counter: LineCounter): Line[] {
  const lines = cue.map((line) => ({ ...line }));
  const last = lines[lines.length - 1];
  if (!CONTINUED_END.test(last.text)) {
    if (last.width + 9 <= width) {
      last.text += CONTINUED;
      last.width += 9;
      last.html = `${last.html.slice(0, -'</p>'.length)}${escapeHtml(CONTINUED)}</p>`;
    } else {
      lines.push({ html: '<p class="character">(CONT’D)</p>', kind: 'character', text: '(CONT’D)', width: 8 });
    }
  }
  counter.add(lines.length);
  return lines;
}

const MORE: Line = { html: '<p class="character more">(MORE)</p>', kind: 'character', text: '(MORE)', width: 6 };

class Pages {
  readonly pages: { pieces: string[]; used: number }[] = [{ pieces: [], used: 0 }];

  get used(): number {
    return this.pages[this.pages.length - 1].used;
  }

  /** A new page, only when the current one holds something. */
  newPage(): void {
    if (this.used > 0) this.pages.push({ pieces: [], used: 0 });
  }

  place(html: string, lines: number): void {
    const page = this.pages[this.pages.length - 1];
    page.pieces.push(html);
    page.used += lines;
  }

  placeLines(lines: readonly Line[]): void {
    this.place(lines.map((line) => line.html).join(''), lines.length);
  }

  placeDialogue(left: readonly Line[], right: readonly Line[] | undefined): void {
    const html = (side: readonly Line[]) => side.map((line) => line.html).join('');
    if (right === undefined) this.place(html(left), left.length);
    else this.place(`<div class="dual"><div>${html(left)}</div><div>${html(right)}</div></div>`, Math.max(left.length, right.length));
  }
}

interface Side {
  lines: readonly Line[];
  cue: readonly Line[];
  next: number;
  continuation: Line[] | undefined;
}

function placeDialogue(unit: Extract<Unit, { type: 'dialogue' }>, pages: Pages, counter: LineCounter): void {
  const present = unit.right === undefined ? [unit.left] : [unit.left, unit.right];
  for (const side of present) {
    const cue = cueLength(side);
    if (cue < 1 || cue > CUE_LINE_LIMIT) throw new Error('VELM_EXPORT_LIMIT');
  }
  const size = Math.max(...present.map((side) => side.length));
  if (size <= PAGE_LINES) {
    if (pages.used + size > PAGE_LINES) pages.newPage();
    pages.placeDialogue(unit.left, unit.right);
    return;
  }
  const minimum = Math.max(...present.map(dialogueMinimum));
  if (!(unit.keep && PAGE_LINES - pages.used >= minimum)) pages.newPage();
  const dual = unit.right !== undefined;
  const cueWidth = dual ? DUAL_WIDTH : WIDTHS.character;
  const sides: Side[] = present.map((lines) => ({ lines, cue: lines.slice(0, cueLength(lines)), next: 0, continuation: undefined }));
  for (;;) {
    const e = PAGE_LINES - pages.used;
    const pieces = sides.map((side): Line[] => {
      if (side.next >= side.lines.length) return [];
      const offered = [...(side.continuation ?? []), ...side.lines.slice(side.next)];
      if (offered.length <= e) {
        side.next = side.lines.length;
        return offered;
      }
      const floor = 1 + (side.continuation ? side.continuation.length : side.cue.length);
      const isParenthetical = (h: number) => offered[h - 1]?.kind === 'parenthetical';
      let h = e - 1;
      while (h > floor && isParenthetical(h)) h -= 1;
      for (let k = h; k >= Math.max(floor, Math.floor((e - 1) / 2)); k--) {
        const line = offered[k - 1];
        if (line.kind === 'dialogue' && SENTENCE_END.test(line.text)) {
          h = k;
          break;
        }
      }
      while (h > floor && isParenthetical(h)) h -= 1;
      if (h < floor || isParenthetical(h)) throw new Error('VELM_EXPORT_LIMIT');
      counter.add();
      side.next += h - (side.continuation?.length ?? 0);
      side.continuation = continuationCue(side.cue, cueWidth, counter);
      return [...offered.slice(0, h), MORE];
    });
    pages.placeDialogue(pieces[0], dual ? pieces[1] : undefined);
    if (sides.every((side) => side.next >= side.lines.length)) return;
    pages.newPage();
  }
}

function placeOrdinary(lines: readonly Line[], units: readonly Unit[], index: number, pages: Pages): void {
  let at = 0;
  while (at < lines.length) {
    const line = lines[at];
    if (line.kind === 'action') {
      let end = at;
      while (end < lines.length && lines[end].kind === 'action') end += 1;
      while (at < end) {
        const r = end - at;
        let a = PAGE_LINES - pages.used;
        if (r > a && (a < 2 || r < 4)) {
          pages.newPage();
          a = PAGE_LINES - pages.used;
        }
        let o = Math.min(r, a);
        if (r - o === 1) o -= 1;
        pages.placeLines(lines.slice(at, at + o));
        at += o;
      }
      continue;
    }
    if (line.kind === 'heading') {
      let headings = 0;
      while (at + headings < lines.length && lines[at + headings].kind === 'heading') headings += 1;
      let need = headings;
      const after = at + headings;
      if (after < lines.length) need += actionMinimum(lines, after);
      else {
        let next = index + 1;
        let gap = 0;
        while (next < units.length && units[next].type === 'blank') {
          gap += 1;
          next += 1;
        }
        const following = units[next];
        if (following && (following.type === 'dialogue' || following.type === 'ordinary')) {
          let size: number;
          let minimum: number;
          if (following.type === 'dialogue') {
            const sides = following.right ? [following.left, following.right] : [following.left];
            size = Math.max(...sides.map((side) => side.length));
            minimum = Math.max(...sides.map(dialogueMinimum));
          } else {
            size = following.lines.length;
            minimum = actionMinimum(following.lines, 0);
          }
          const taken = following.type === 'dialogue' && need + gap + size <= PAGE_LINES ? size : minimum;
          if (gap <= 2 && need + gap + taken <= PAGE_LINES) {
            need += gap + taken;
            if (following.type === 'dialogue') following.keep = true;
          }
        }
      }
      if (need > PAGE_LINES) throw new Error('VELM_EXPORT_LIMIT');
      if (pages.used + need > PAGE_LINES) pages.newPage();
      pages.placeLines([line]);
      at += 1;
      continue;
    }
    if (pages.used + 1 > PAGE_LINES) pages.newPage();
    pages.placeLines([line]);
    at += 1;
  }
}

/** The HTML of the script pages of `blocks`; empty when nothing is printed. */
export function paginate(blocks: readonly Block[], counter: LineCounter): string {
  const units = toUnits(blocks, counter);
  const pages = new Pages();
  units.forEach((unit, index) => {
    switch (unit.type) {
      case 'blank':
        if (pages.used > 0 && pages.used < PAGE_LINES) pages.place('<p></p>', 1);
        break;
      case 'break':
        pages.newPage();
        break;
      case 'dialogue':
        placeDialogue(unit, pages, counter);
        break;
      case 'ordinary':
        placeOrdinary(unit.lines, units, index, pages);
        break;
    }
  });
  const filled = pages.pages.at(-1)!.used === 0 ? pages.pages.slice(0, -1) : pages.pages;
  return filled
    .map((page, index) => `<section class="script-page">${index > 0 ? `<p class="page-number">${index + 1}.</p>` : ''}${page.pieces.join('')}</section>`)
    .join('');
}
