import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it } from 'vitest';
import { openJournal } from '../model/journal';
import { Writer } from '../model/writer';
import { AssistanceExchange, type AssistanceSelection } from './AssistanceExchange';
import { cardId, sceneId, sceneText, seedWork, typeInto, type WorkSeed } from './fixtures/assistanceWork';

const writers: Writer[] = [];

afterEach(async () => {
  for (const writer of writers.splice(0)) {
    await writer.settle();
    writer.close();
  }
});

async function open(seed: WorkSeed): Promise<Writer> {
  const writer = await Writer.open(await openJournal(`velm-assistance-${crypto.randomUUID()}`), seedWork(seed));
  writers.push(writer);
  return writer;
}

/** What a call throws, as its message; "ok" when it returns. */
function outcome(call: () => unknown): string {
  try {
    call();
    return 'ok';
  } catch (error) {
    return (error as Error).message;
  }
}

const SCENE = 'Le chat dort. Il rêve.';
const whole = (index: number, text: string, writable = true): AssistanceSelection => ({ sceneId: sceneId(index), from: 0, to: text.length, writable });

/** A scene writable from offset 3, a read-only scene and a card: parts s1, s2 and r3. */
const SEED: WorkSeed = {
  scenes: [
    { title: 'Nuit', text: `>> ${SCENE}` },
    { title: 'Matin', text: 'Le jour se lève.' },
  ],
  cards: [{ kind: 'character', title: 'Le chat', text: 'Gris, vieux.' }],
};

async function prepared(seed: WorkSeed = SEED) {
  const writer = await open(seed);
  const exchange = new AssistanceExchange(
    writer,
    'language',
    'fr',
    'Relis la langue.',
    [
      { sceneId: sceneId(0), from: 3, to: 3 + SCENE.length, writable: true },
      { sceneId: sceneId(1), from: 0, to: 16, writable: false },
    ],
    [cardId(0)],
  );
  const answer = (edits: unknown[] = [], observations: unknown[] = []) => ({ requestId: exchange.request.id, observations, edits });
  return { writer, exchange, answer };
}

describe('the request an exchange freezes', () => {
  it('names parts by position, labels episodes with their season and freezes everything', async () => {
    const writer = await open({
      scenes: [
        { title: 'Ouverture', text: 'Un cafe\u0301 noir.', chapter: 'Épisode 1' },
        { title: 'Suite', text: 'Rien.', chapter: 'Hors saison' },
      ],
      cards: [{ kind: 'place', title: 'Le café', text: 'Rue basse.' }],
      season: { title: 'Saison 1', chapters: ['Épisode 1'] },
    });
    const exchange = new AssistanceExchange(
      writer,
      'plot',
      'en',
      'Check the plot.',
      [
        { sceneId: sceneId(1), from: 0, to: 5, writable: false },
        { sceneId: sceneId(0), from: 3, to: 8, writable: true },
      ],
      [cardId(0)],
    );
    const { request } = exchange;
    expect(request.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(request).toEqual({
      id: request.id,
      task: 'plot',
      language: 'en',
      instruction: 'Check the plot.',
      parts: [
        { id: 's1', kind: 'scene', title: 'Suite', chapter: 'Hors saison', text: 'Rien.', writable: false },
        { id: 's2', kind: 'scene', title: 'Ouverture', chapter: 'Saison 1 — Épisode 1', text: 'cafe\u0301', writable: true },
        { id: 'r3', kind: 'place', title: 'Le café', text: 'Rue basse.', writable: false },
      ],
    });
    expect(request.parts.map((part) => Object.keys(part).join())).toEqual([
      'id,kind,title,chapter,text,writable',
      'id,kind,title,chapter,text,writable',
      'id,kind,title,text,writable',
    ]);
    expect([request, request.parts, ...request.parts].every(Object.isFrozen)).toBe(true);
    expect(exchange.available).toBe(true);
    expect(exchange.hasProposal).toBe(false);
  });

  it('refuses malformed requests and passages that cut a character', async () => {
    const writer = await open({
      scenes: [
        { title: 'Emoji', text: 'a\u{1F600}b' },
        { title: 'Accent', text: 'cafe\u0301!' },
        { title: 'Famille', text: '\u{1F469}\u200D\u{1F467} ok' },
        { title: 'Lignes', text: 'a\r\nb' },
        { title: 'Corbeille', text: 'Jetée.', trashed: true },
      ],
      cards: [
        { kind: 'note', title: 'Note', text: 'Texte.' },
        { kind: 'note', title: 'Rangée', text: 'Ancienne.', archived: true },
      ],
    });
    const at = (index: number, from: number, to: number, writable: unknown = true) => ({ sceneId: sceneId(index), from, to, writable });
    const cases: Array<[string, unknown[], unknown[]?, string?, string?, string?]> = [
      ['inside a surrogate pair (from)', [at(0, 2, 4)]],
      ['inside a surrogate pair (to)', [at(0, 0, 2)]],
      ['before a combining mark', [at(1, 0, 4)]],
      ['after the first person of a ZWJ sequence', [at(2, 2, 8)]],
      ['after the joiner of a ZWJ sequence', [at(2, 0, 3)]],
      ['between CR and LF', [at(3, 2, 4)]],
      ['past the end', [at(3, 0, 5)]],
      ['a negative start', [at(3, -1, 2)]],
      ['an end before the start', [at(3, 3, 1)]],
      ['a fractional offset', [at(3, 0.5, 1)]],
      ['two selections of one scene', [at(1, 0, 1), at(1, 1, 2)]],
      ['a scene in the trash', [at(4, 0, 1)]],
      ['an unknown scene', [{ sceneId: 'nope', from: 0, to: 0, writable: false }]],
      ['writable not a boolean', [at(3, 0, 1, 'yes')]],
      ['a selection that is not a record', [null]],
      ['nothing chosen', []],
      ['an archived card', [], [cardId(1)]],
      ['a repeated card', [], [cardId(0), cardId(0)]],
      ['an unknown card', [], ['card']],
      ['101 selections', Array.from({ length: 101 }, () => at(3, 0, 1))],
      ['51 cards', [], Array.from({ length: 51 }, () => cardId(0))],
      ['an unknown task', [at(3, 0, 1)], [], 'summary'],
      ['an unknown language', [at(3, 0, 1)], [], 'plot', 'de'],
      ['a blank instruction', [at(3, 0, 1)], [], 'plot', 'fr', ' \n\t'],
      ['an instruction of 4,001 units', [at(3, 0, 1)], [], 'plot', 'fr', 'x'.repeat(4001)],
      ['an instruction with a lone surrogate', [at(3, 0, 1)], [], 'plot', 'fr', 'a\uD800'],
    ];
    const results = cases.map(([name, selections, cards = [], task = 'plot', language = 'fr', instruction = 'Relis.']) => [
      name,
      outcome(() => new AssistanceExchange(writer, task as 'plot', language as 'fr', instruction, selections as AssistanceSelection[], cards as string[])),
    ]);
    expect(results).toEqual(cases.map(([name]) => [name, 'VELM_INVALID_ASSISTANCE']));
    // The same texts cut on their grapheme boundaries are fine.
    const fine = [at(0, 1, 3), at(1, 0, 5), at(2, 0, 5), at(3, 1, 3)];
    expect(outcome(() => new AssistanceExchange(writer, 'plot', 'fr', 'Relis.', fine as AssistanceSelection[], [cardId(0)]))).toBe('ok');
  });

  it('counts the instruction, titles, chapter labels and texts against 64,000 units', async () => {
    // Title "T" and chapter "C": a slice of 64,000 − 4,000 − 2 units brings the total to 64,000 exactly.
    const writer = await open({
      scenes: [{ title: 'T', text: 'x'.repeat(60_000), chapter: 'C' }],
      cards: [{ kind: 'note', title: 'N', text: 'y' }],
    });
    const instruction = 'i'.repeat(4_000);
    const make = (to: number, cards: string[] = []) =>
      outcome(() => new AssistanceExchange(writer, 'draft', 'fr', instruction, [{ sceneId: sceneId(0), from: 0, to, writable: true }], cards));
    expect(make(59_998)).toBe('ok');
    expect(make(59_999)).toBe('VELM_ASSISTANCE_LIMIT');
    // A card's title and text count too: 59,996 + 2 + 1 + 1 = 64,000.
    expect(make(59_996, [cardId(0)])).toBe('ok');
    expect(make(59_997, [cardId(0)])).toBe('VELM_ASSISTANCE_LIMIT');
  });
});

describe('receiving a proposal', () => {
  const observation = (partId: string, text = 'Une virgule manque.', kind = 'language') => ({ kind, partId, text });
  const edit = (from: number, to: number, replacement = 'X', partId = 's1') => ({ partId, from, to, replacement });

  it('checks every observation and edit against the request', async () => {
    const cases: Array<[string, unknown[], unknown[], string]> = [
      ['40 observations', [], Array.from({ length: 40 }, () => observation('s1')), 'ok'],
      ['41 observations', [], Array.from({ length: 41 }, () => observation('s1')), 'VELM_INVALID_PROPOSAL'],
      ['an observation of a card', [], [observation('r3', 'Le chat est gris.', 'continuity')], 'ok'],
      ['an observation of a read-only scene', [], [observation('s2', 'Ton neutre.', 'style')], 'ok'],
      ['an observation of an unknown part', [], [observation('s9')], 'VELM_INVALID_PROPOSAL'],
      ['an observation of an unknown kind', [], [observation('s1', 'x', 'plot')], 'VELM_INVALID_PROPOSAL'],
      ['a blank observation', [], [observation('s1', '  ')], 'VELM_INVALID_PROPOSAL'],
      ['an observation of 3,001 units', [], [observation('s1', 'x'.repeat(3001))], 'VELM_INVALID_PROPOSAL'],
      ['an edit of a card', [edit(0, 4, 'Noir', 'r3')], [], 'VELM_INVALID_PROPOSAL'],
      ['an edit of a read-only scene', [edit(0, 2, 'Un', 's2')], [], 'VELM_INVALID_PROPOSAL'],
      ['an edit of an unknown part', [edit(0, 2, 'Un', 's7')], [], 'VELM_INVALID_PROPOSAL'],
      ['two insertions at 0', [edit(0, 0, 'A'), edit(0, 0, 'B')], [], 'VELM_INVALID_PROPOSAL'],
      ['an insertion at 5, then 5 to 9', [edit(5, 5, ' gros'), edit(5, 9, ' rat')], [], 'VELM_INVALID_PROPOSAL'],
      ['5 to 9, then an insertion at 9', [edit(5, 9, ' rat'), edit(9, 9, ' gris')], [], 'ok'],
      ['edits out of order', [edit(9, 13, '.'), edit(0, 2, 'Un')], [], 'VELM_INVALID_PROPOSAL'],
      ['overlapping edits', [edit(0, 6, 'Un'), edit(5, 9, ' rat')], [], 'VELM_INVALID_PROPOSAL'],
      ['an edit ending past the part', [edit(20, SCENE.length + 1)], [], 'VELM_INVALID_PROPOSAL'],
      ['an edit ending before it starts', [edit(4, 2)], [], 'VELM_INVALID_PROPOSAL'],
      ['an edit on the part text boundaries', [edit(17, 21, 'songe')], [], 'ok'],
      ['a replacement with a lone surrogate', [edit(0, 2, '\uDC00')], [], 'VELM_INVALID_PROPOSAL'],
      ['a replacement of 64,001 units', [edit(0, 2, 'x'.repeat(64_001))], [], 'VELM_INVALID_PROPOSAL'],
      ['a fractional offset', [edit(0.5, 2)], [], 'VELM_INVALID_PROPOSAL'],
      ['101 edits', Array.from({ length: 101 }, (_, i) => edit(i % 22, i % 22)), [], 'VELM_INVALID_PROPOSAL'],
    ];
    const results: string[][] = [];
    for (const [name, edits, observations] of cases) {
      const { exchange, answer } = await prepared();
      results.push([name, outcome(() => exchange.receive(answer(edits, observations)))]);
      exchange.revoke();
    }
    expect(results).toEqual(cases.map(([name, , , expected]) => [name, expected]));
  });

  it('refuses answers of another shape or request', async () => {
    const { exchange, answer } = await prepared();
    const wrong = [null, 'text', [], { ...answer(), requestId: crypto.randomUUID() }, { requestId: exchange.request.id, edits: [] }, { ...answer(), edits: {} }];
    expect(wrong.map((value) => outcome(() => exchange.receive(value)))).toEqual(wrong.map(() => 'VELM_INVALID_PROPOSAL'));
    // Nothing of a refused answer is kept: a good one is still taken.
    expect(outcome(() => exchange.receive(answer([edit(0, 2, 'Un')])))).toBe('ok');
  });

  it('refuses a cut of a character inside the part', async () => {
    const { exchange, answer } = await prepared({
      scenes: [{ title: 'Nuit', text: `>> ${'Ça va \u{1F600} e\u0301t\u00e9'.padEnd(SCENE.length, '.')}` }, { title: 'Matin', text: 'Le jour se lève.' }],
      cards: [{ kind: 'character', title: 'Le chat', text: 'Gris, vieux.' }],
    });
    expect(outcome(() => exchange.receive(answer([edit(7, 8)])))).toBe('VELM_INVALID_PROPOSAL');
    expect(outcome(() => exchange.receive(answer([edit(10, 11)])))).toBe('VELM_INVALID_PROPOSAL');
    expect(outcome(() => exchange.receive(answer([edit(6, 8, 'bien'), edit(9, 11, 'é')])))).toBe('ok');
  });

  it('holds the observation texts and replacements together to 256,000 units', async () => {
    const observations = Array.from({ length: 40 }, () => observation('s1', 'o'.repeat(3_000)));
    const edits = (last: number) => [edit(0, 0, 'a'.repeat(64_000)), edit(1, 1, 'b'.repeat(64_000)), edit(2, 2, 'c'.repeat(last))];
    const first = await prepared();
    expect(first.exchange.receive(first.answer(edits(8_000), observations)).edits).toHaveLength(3);
    const second = await prepared();
    expect(outcome(() => second.exchange.receive(second.answer(edits(8_001), observations)))).toBe('VELM_ASSISTANCE_LIMIT');
    expect(second.exchange.hasProposal).toBe(false);
  });

  it('keeps only the named fields, frozen, and answers the same answer object alone again', async () => {
    const { exchange, answer } = await prepared();
    const given = answer([{ ...edit(5, 9, ' rat'), note: 'extra' }], [{ ...observation('r3'), confidence: 0.9 }]);
    const proposal = exchange.receive(given);
    expect(proposal).toEqual({
      requestId: exchange.request.id,
      observations: [{ kind: 'language', partId: 'r3', text: 'Une virgule manque.' }],
      edits: [{ partId: 's1', from: 5, to: 9, replacement: ' rat' }],
    });
    expect([proposal, proposal.edits, proposal.observations, ...proposal.edits, ...proposal.observations].every(Object.isFrozen)).toBe(true);
    expect(exchange.hasProposal).toBe(true);
    expect(exchange.receive(given)).toBe(proposal);
    expect(outcome(() => exchange.receive(structuredClone(given)))).toBe('VELM_INVALID_PROPOSAL');
    expect(exchange.receive(given)).toBe(proposal);
  });
});

describe('accepting kept edits', () => {
  const edits = [
    { partId: 's1', from: 0, to: 2, replacement: 'Un' },
    { partId: 's1', from: 3, to: 7, replacement: 'rat' },
    { partId: 's1', from: 17, to: 21, replacement: 'songe' },
  ];

  it('applies the kept edits in text order after a labelled moment, then revokes', async () => {
    const { writer, exchange, answer } = await prepared();
    exchange.receive(answer(edits));
    let revocations = 0;
    exchange.subscribe(() => (revocations += 1));
    await expect(exchange.accept('Avant proposition', [2, 0])).resolves.toEqual({ count: 2, saved: true });
    // Offsets were relative to the part, which starts at 3 in the scene.
    expect(sceneText(writer, sceneId(0)).toString()).toBe('>> Un chat dort. Il songe.');
    expect(writer.versions[0]).toMatchObject({ kind: 'manual', label: 'Avant proposition' });
    expect([exchange.available, exchange.hasProposal, revocations]).toEqual([false, false, 1]);
    await expect(exchange.accept('Avant proposition')).rejects.toThrow('VELM_ASSISTANCE_REVOKED');
  });

  it('refuses a malformed choice before touching the work', async () => {
    const { writer, exchange, answer } = await prepared();
    exchange.receive(answer(edits));
    const before = writer.versions.length;
    for (const indices of [[0, 0], [3], [-1], [0.5], ['0'], [0, 1, 2, 0]] as number[][]) {
      await expect(exchange.accept('Avant proposition', indices)).rejects.toThrow('VELM_INVALID_PROPOSAL');
    }
    expect(sceneText(writer, sceneId(0)).toString()).toBe(`>> ${SCENE}`);
    expect([writer.versions.length, exchange.available]).toEqual([before, true]);
    await expect(exchange.accept('Avant proposition')).resolves.toEqual({ count: 3, saved: true });
    expect(sceneText(writer, sceneId(0)).toString()).toBe('>> Un rat dort. Il songe.');
  });

  it('passes on the Writer’s refusal when the work changes while the edits are applied', async () => {
    const { writer, exchange, answer } = await prepared();
    exchange.receive(answer(edits));
    const accepted = exchange.accept('Avant proposition', [1]);
    // A second accept is refused while the first runs.
    await expect(exchange.accept('Avant proposition', [0])).rejects.toThrow('VELM_ASSISTANCE_REVOKED');
    typeInto(writer, sceneId(1), 0, '!');
    await expect(accepted).rejects.toThrow('VELM_CHANGED_DURING_REPLACEMENT');
    expect(sceneText(writer, sceneId(0)).toString()).toBe(`>> ${SCENE}`);
    expect(exchange.available).toBe(false);
  });
});

describe('revocation', () => {
  it('follows any change of the work at once, and a late proposal is refused', async () => {
    const { writer, exchange, answer } = await prepared();
    const calls: string[] = [];
    exchange.subscribe(() => calls.push('first'));
    const stop = exchange.subscribe(() => calls.push('removed'));
    exchange.subscribe(() => calls.push('second'));
    stop();
    typeInto(writer, sceneId(1), 0, 'x');
    expect(exchange.available).toBe(false);
    expect(calls).toEqual(['first', 'second']);
    expect(outcome(() => exchange.receive(answer()))).toBe('VELM_ASSISTANCE_REVOKED');
    // A revoked exchange takes no new listener and tells nobody twice.
    exchange.subscribe(() => calls.push('late'));
    exchange.revoke();
    expect(calls).toEqual(['first', 'second']);
  });

  it('ends a proposal when the work changes after it arrived', async () => {
    const { writer, exchange, answer } = await prepared();
    exchange.receive(answer([{ partId: 's1', from: 0, to: 2, replacement: 'Un' }]));
    typeInto(writer, sceneId(0), 0, 'x');
    expect(exchange.hasProposal).toBe(false);
    await expect(exchange.accept('Avant proposition')).rejects.toThrow('VELM_ASSISTANCE_REVOKED');
    expect(outcome(() => exchange.followUp('Encore.'))).toBe('VELM_ASSISTANCE_REVOKED');
  });

  it('follows the destruction of the Writer’s document', async () => {
    const { writer, exchange } = await prepared();
    let revoked = false;
    exchange.subscribe(() => (revoked = true));
    await writer.settle();
    writer.close();
    expect([exchange.available, revoked]).toEqual([false, true]);
  });
});

describe('following up', () => {
  it('carries the instruction and proposal into a new exchange and revokes the old one', async () => {
    const { exchange, answer } = await prepared();
    const proposal = exchange.receive(answer([{ partId: 's1', from: 5, to: 9, replacement: ' rat' }], [{ kind: 'style', partId: 'r3', text: 'Bien.' }]));
    const next = exchange.followUp('Plus sobre.');
    expect(next.request).toEqual({
      ...exchange.request,
      id: next.request.id,
      instruction: 'Plus sobre.',
      previousInstruction: 'Relis la langue.',
      previousResponse: proposal,
    });
    expect(next.request.id).not.toBe(exchange.request.id);
    expect(Object.isFrozen(next.request)).toBe(true);
    expect([exchange.available, next.available, next.hasProposal]).toEqual([false, true, false]);
  });

  it('keeps the old exchange when the follow-up cannot be made', async () => {
    // Disclosed again: the old instruction, every part's title, chapter label and text, and the replacement.
    const { exchange, answer } = await prepared();
    expect(outcome(() => exchange.followUp('Encore.'))).toBe('VELM_ASSISTANCE_REVOKED');
    exchange.receive(answer([{ partId: 's1', from: 0, to: 2, replacement: 'U'.repeat(60_000) }]));
    const disclosed = 16 + (4 + 10 + SCENE.length) + (5 + 10 + 16) + (7 + 12) + 60_000;
    expect(outcome(() => exchange.followUp('x'.repeat(64_000 - disclosed + 1)))).toBe('VELM_ASSISTANCE_LIMIT');
    expect(outcome(() => exchange.followUp(' '))).toBe('VELM_INVALID_ASSISTANCE');
    expect([exchange.available, exchange.hasProposal]).toEqual([true, true]);
    expect(outcome(() => exchange.followUp('x'.repeat(64_000 - disclosed)))).toBe('ok');
    expect(exchange.available).toBe(false);
  });
});
