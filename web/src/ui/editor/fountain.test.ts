import { describe, expect, it } from 'vitest';
import { EditorState, type ChangeSpec } from '@codemirror/state';
import { SCREENPLAY_SCENES } from '../../model/samples/screenplay-scenes';
import { classifyFountainBlock, FountainLineField, type FountainKind } from './fountain';
import { classifyFountainBlock as classifyExportBlock } from '../../files/export/screenplay/fountainBlock';
import { FOUNTAIN_BLOCK_CASES } from '../../shared/fixtures/fountainBlocks';

describe('classifyFountainBlock', () => {
  it.each<[string, string[], FountainKind[]]>([
    ['a one-line heading', ['INT. HOUSE - DAY'], ['heading']],
    ['the same text opening a longer block is a cue', ['INT. HOUSE - DAY', 'Bonjour.'], ['character', 'dialogue']],
    ['a forced heading anywhere', ['Elle sort.', '.garden'], ['action', 'heading']],
    ['heading prefixes in any case', ['ext. parc'], ['heading']],
    ['INT/EXT and I/E', ['I/E VOITURE'], ['heading']],
    ['a word that only starts like a prefix', ['INTERIOR'], ['action']],
    [
      'cue with an extension, parenthetical, dialogue, then forced action ends the speech',
      ['JOHN (cont’d)', '(quietly)', 'Hello.', '!He leaves.', 'Still here.'],
      ['character', 'parenthetical', 'dialogue', 'action', 'action'],
    ],
    ['a dual-dialogue cue', ['JOHN ^', 'Yes.'], ['character', 'dialogue']],
    ['a forced cue in mixed case', ['@McCLANE', 'Yippee.'], ['character', 'dialogue']],
    ['forced action on a cue-like line', ['!NOT DIALOGUE', 'text'], ['action', 'action']],
    ['an upper-case transition', ['CUT TO:'], ['transition']],
    ['a transition in mixed case is action', ['Cut to:'], ['action']],
    ['white space after TO: is no transition', ['CUT TO: '], ['action']],
    ['a centered line', ['> THE END <'], ['centered']],
    ['a forced transition', ['> FADE OUT.'], ['transition']],
    ['a page break', ['==='], ['page']],
    ['a synopsis', ['= A synopsis'], ['synopsis']],
    ['a section', ['# Act one'], ['section']],
    ['a hash without white space', ['#Act'], ['action']],
    ['a lyric', ['~Willy Wonka'], ['lyric']],
    ['a line of spaces inside a speech', ['MARY', '   ', 'Yes.'], ['character', 'dialogue', 'dialogue']],
    ['a cue needs a letter', ['123', 'Counting.'], ['action', 'action']],
    ['upper-case lines inside a speech stay dialogue', ['MARY', 'NO WAY', 'INT. HOUSE'], ['character', 'dialogue', 'dialogue']],
    ['a section inside a speech ends it', ['MARY', '# Note', '(aside)'], ['character', 'section', 'action']],
  ])('%s', (_name, lines, kinds) => {
    expect(classifyFountainBlock(lines)).toEqual(kinds);
  });
});

const create = (doc: string) => EditorState.create({ doc, extensions: [FountainLineField, EditorState.lineSeparator.of('\n')] });

/// The classes of every line, "" for action lines.
function lineClasses(state: EditorState): string[] {
  const classes = Array.from({ length: state.doc.lines }, () => '');
  for (let cursor = state.field(FountainLineField).iter(); cursor.value; cursor.next()) {
    const line = state.doc.lineAt(cursor.from);
    expect(cursor.from).toBe(line.from);
    classes[line.number - 1] += (cursor.value.spec.class as string) ?? '';
  }
  return classes;
}

function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const PIECES = ['\n', '\n\n', 'MARY', 'John', ' ', '(', ')', '!', '@', '.', 'INT. ', '>', '<', '#', '=', '~', '^', 'TO:', 'a', 'é'];

describe('FountainLineField', () => {
  it('re-classes the merged block when the empty line between two blocks goes', () => {
    const before = create('INT. HOUSE - DAY\n\nMARY\nHi.');
    expect(lineClasses(before)).toEqual(['fountain-heading', '', 'fountain-character', 'fountain-dialogue']);
    const after = before.update({ changes: { from: 16, to: 17 } }).state;
    expect(after.doc.toString()).toBe('INT. HOUSE - DAY\nMARY\nHi.');
    expect(lineClasses(after)).toEqual(['fountain-character', 'fountain-dialogue', 'fountain-dialogue']);
  });

  it('splitting a block gives each part its own classes', () => {
    const before = create('MARY\nHi.\nJOHN\nHello.');
    const after = before.update({ changes: { from: 8, insert: '\n' } }).state;
    expect(lineClasses(after)).toEqual(['fountain-character', 'fountain-dialogue', '', 'fountain-character', 'fountain-dialogue']);
  });

  it('equals a fresh classification after any sequence of random edits', () => {
    for (let seed = 1; seed <= 120; seed += 1) {
      const next = random(seed);
      const piece = (count: number) => Array.from({ length: count }, () => PIECES[Math.floor(next() * PIECES.length)]).join('');
      let current = create(piece(30));
      for (let step = 0; step < 40; step += 1) {
        const length = current.doc.length;
        const count = 1 + Math.floor(next() * 3);
        const cuts = Array.from({ length: count * 2 }, () => Math.floor(next() * (length + 1))).sort((a, b) => a - b);
        const changes: ChangeSpec[] = [];
        for (let i = 0; i < count; i += 1) {
          changes.push({ from: cuts[2 * i], to: next() < 0.5 ? cuts[2 * i] : cuts[2 * i + 1], insert: next() < 0.3 ? '' : piece(1 + Math.floor(next() * 3)) });
        }
        current = current.update({ changes }).state;
        const fresh = lineClasses(create(current.doc.toString()));
        const kept = lineClasses(current);
        if (kept.join('|') !== fresh.join('|')) {
          throw new Error(`seed ${seed} step ${step}: ${JSON.stringify(current.doc.toString())}\n${kept.join('|')}\n${fresh.join('|')}`);
        }
      }
    }
  });

  it('classes a text with carriage returns by its line feeds only', () => {
    const state = create('MARY\r\nHi.');
    expect(state.doc.lines).toBe(2);
    expect(state.doc.length).toBe(9);
    expect(lineClasses(state)).toEqual(['fountain-character', 'fountain-dialogue']);
  });
});

describe('the shipped screenplay sample', () => {
  it('reads as a screenplay: a title page of known keys, then a heading and dialogue in every scene', () => {
    const [titlePage, ...first] = SCREENPLAY_SCENES[0].text.split('\n\n');
    for (const line of titlePage.split('\n')) {
      expect(line).toMatch(/^(?:(?:title|credit|author|authors|source|contact|draft date): \S|\t\S)/i);
    }
    SCREENPLAY_SCENES.forEach(({ title }, index) => {
      const text = index === 0 ? first.join('\n\n') : SCREENPLAY_SCENES[index].text;
      const blocks = text.split(/\n\n+/).map((block) => classifyFountainBlock(block.split('\n')));
      expect([title, blocks[0]]).toEqual([title, ['heading']]);
      const spoken = blocks.filter((kinds) => kinds[0] === 'character');
      expect(spoken.length).toBeGreaterThan(0);
      expect(spoken.every((kinds) => kinds.slice(1).includes('dialogue'))).toBe(true);
      expect(blocks.slice(1).some((kinds) => kinds.includes('heading'))).toBe(false);
    });
    expect(SCREENPLAY_SCENES[13].text.endsWith('\n\n> THE END <')).toBe(true);
  });
});

describe('the export worker’s copy of the classifier', () => {
  it.each(FOUNTAIN_BLOCK_CASES.map(([name, lines, kinds]) => [name, lines, kinds] as const))('%s', (_name, lines, kinds) => {
    expect(classifyFountainBlock(lines)).toEqual(kinds);
    expect(classifyExportBlock(lines)).toEqual(kinds);
  });

  it('classifies every block of the sample screenplay alike', () => {
    let blocks = 0;
    for (const { text } of SCREENPLAY_SCENES) {
      for (const block of text.split(/\n{2,}/)) {
        const lines = block.split('\n').filter((line) => line.length > 0);
        if (lines.length === 0) continue;
        expect(classifyExportBlock(lines), block).toEqual(classifyFountainBlock(lines));
        blocks += 1;
      }
    }
    expect(blocks).toBeGreaterThan(10);
  });
});
