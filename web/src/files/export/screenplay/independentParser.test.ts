// The Fountain export of the sample screenplay read by an independent Fountain parser (fountain-js,
// a test-only package): its elements must have the kinds our classifier gives, line by line.
import { describe, expect, it } from 'vitest';
import { Fountain } from 'fountain-js';
import { SCREENPLAY_SCENES } from '../../../model/samples/screenplay-scenes';
import { writeFountainDocument } from '../fountainDocument';
import { classifyFountainBlock } from './fountainBlock';

// The parser's element types under our kind names; the others only frame dialogue or the title page.
const KINDS: Readonly<Record<string, string>> = {
  scene_heading: 'heading',
  action: 'action',
  character: 'character',
  dialogue: 'dialogue',
  parenthetical: 'parenthetical',
  transition: 'transition',
  centered: 'centered',
  lyrics: 'lyric',
  section: 'section',
  synopsis: 'synopsis',
  page_break: 'page',
};

describe('the sample screenplay in an independent Fountain parser', () => {
  it('gives the same kind to every line as our classifier', () => {
    const manuscript = { title: 'The Allotment Array', chapters: [{ title: 'Film', scenes: SCREENPLAY_SCENES.map(({ title, text }) => ({ title, text })) }] };
    const text = new TextDecoder().decode(writeFountainDocument(manuscript));
    // The export's own title line is the parser's title page.
    const [, body] = text.split(/^Title: The Allotment Array\n\n/);
    const ours: string[] = [];
    for (const block of body.split(/\n{2,}/)) {
      const lines = block.split('\n').filter((line) => line.trim() !== '');
      if (lines.length) classifyFountainBlock(lines).forEach((kind) => ours.push(kind));
    }
    const theirs = new Fountain()
      .parse(text, true)
      .tokens.filter((token) => !token.is_title && KINDS[token.type] !== undefined)
      .flatMap((token) => (token.text ?? '').split('\n').map(() => KINDS[token.type]));
    expect(ours.length).toBeGreaterThan(150);
    expect([...new Set(ours)].sort()).toEqual(['action', 'centered', 'character', 'dialogue', 'heading', 'parenthetical', 'section', 'transition']);
    expect(theirs).toEqual(ours);
  });
});
