// The export worker's own copy of the editor's screenplay line classifier: the worker cannot reach
// the interface's code, and both are held equal by the shared fixtures in shared/fixtures.

export type FountainKind =
  | 'heading'
  | 'centered'
  | 'transition'
  | 'section'
  | 'page'
  | 'synopsis'
  | 'lyric'
  | 'character'
  | 'parenthetical'
  | 'dialogue'
  | 'action';

const HEADING_PREFIX = /^(?:INT\.\/EXT|INT\/EXT|I\/E|INT|EXT|EST)[. ]/i;
const FORCED_HEADING = /^\.[\p{L}\p{N}]/u;
const SECTION = /^#+\s/;
const PAGE = /^={3,}$/;
const LETTER = /\p{L}/u;

/** The cue of a character line, without a final "^" and one final extension such as "(cont’d)". */
function characterName(trimmed: string): string {
  let name = trimmed.endsWith('^') ? trimmed.slice(0, -1).trimEnd() : trimmed;
  if (name.endsWith(')')) {
    const open = name.lastIndexOf('(');
    if (open >= 0 && !name.slice(open + 1, -1).includes(')')) name = name.slice(0, open).trimEnd();
  }
  return name;
}

const isCue = (name: string) => LETTER.test(name) && name === name.toUpperCase() && name !== name.toLowerCase();

/** The Fountain kind of each line of one block (a run of lines that are not empty). */
export function classifyFountainBlock(lines: readonly string[]): FountainKind[] {
  const single = lines.length === 1;
  let speaking = false;
  return lines.map((line, index) => {
    const trimmed = line.trim();
    let kind: FountainKind;
    if (trimmed.startsWith('!')) kind = 'action';
    else if (FORCED_HEADING.test(trimmed) || (single && HEADING_PREFIX.test(trimmed))) kind = 'heading';
    else if (trimmed.startsWith('>') && trimmed.endsWith('<')) kind = 'centered';
    else if (trimmed.startsWith('>') || (single && line === line.toUpperCase() && line.endsWith('TO:'))) kind = 'transition';
    else if (SECTION.test(trimmed)) kind = 'section';
    else if (PAGE.test(trimmed)) kind = 'page';
    else if (trimmed.startsWith('=')) kind = 'synopsis';
    else if (trimmed.startsWith('~')) kind = 'lyric';
    else if (trimmed.startsWith('@') || (index === 0 && !single && isCue(characterName(trimmed)))) kind = 'character';
    else if (speaking) kind = trimmed.startsWith('(') && trimmed.endsWith(')') ? 'parenthetical' : 'dialogue';
    else kind = 'action';
    speaking = kind === 'character' || kind === 'dialogue' || kind === 'parenthetical';
    return kind;
  });
}
