import { afterEach, describe, expect, it, vi } from 'vitest';
import { documentFromFixture } from '../fixtures/documents';
import { BASE_IDS, baseFixture, seriesFixture } from '../fixtures/base';
import { readWork } from '../work';
import { findMatches, type SearchRequest } from './matcher';
import { SCENE_SEARCH_TIME, excerptOf, searchWork, type SearchPort } from './searchWork';

/** A worker standing in for the real one: it answers with `answer` (by default the real matcher). */
function fakeWorker(answer: (request: SearchRequest) => unknown = (request) => ({ matches: findMatches(request) })) {
  const state = { requests: [] as SearchRequest[], terminated: 0, started: 0 };
  const create = (): SearchPort => {
    state.started += 1;
    const port: SearchPort = {
      onmessage: null,
      onerror: null,
      postMessage(request) {
        state.requests.push(request);
        const reply = answer(request);
        if (reply !== undefined) queueMicrotask(() => port.onmessage?.({ data: reply }));
      },
      terminate() {
        state.terminated += 1;
      },
    };
    return port;
  };
  return { state, create };
}

function view(texts: string[] = ['Premier texte.', 'Deuxième texte.', 'Écarté texte.']) {
  const fixture = seriesFixture();
  fixture.scenes.forEach((scene, index) => (scene.text = texts[index]));
  return readWork(documentFromFixture(fixture));
}

const live = () => new AbortController().signal;

afterEach(() => vi.useRealTimers());

describe('searchWork', () => {
  it('walks the active scenes in reading order with one worker and makes items with excerpts', async () => {
    const worker = fakeWorker();
    const page = await searchWork(view(), 'TEXTE', false, null, live(), 40, { createWorker: worker.create });
    expect(page.next).toBeNull();
    expect(page.items).toEqual([
      { sceneId: BASE_IDS.sceneA, from: 8, to: 13, text: 'texte', title: 'A', chapter: 'Saison 1 — Un', excerpt: 'Premier texte.', cutsGrapheme: false },
      { sceneId: BASE_IDS.sceneB, from: 9, to: 14, text: 'texte', title: 'B', chapter: 'Saison 2 — Deux', excerpt: 'Deuxième texte.', cutsGrapheme: false },
    ]);
    expect(worker.state).toMatchObject({ started: 1, terminated: 1 });
    expect(worker.state.requests.map((request) => request.limit)).toEqual([41, 40]);
  });

  it('ends a page on its last match and points the next page at the following one, in the same scene', async () => {
    const text = 'ab '.repeat(45);
    const worker = fakeWorker();
    const work = view([text, 'ab', 'x']);
    const first = await searchWork(work, 'ab', false, null, live(), 40, { createWorker: worker.create });
    expect(first.items).toHaveLength(40);
    expect(first.items.at(-1)!.from).toBe(39 * 3);
    expect(first.next).toEqual({ sceneId: BASE_IDS.sceneA, from: 40 * 3 });
    const second = await searchWork(work, 'ab', false, first.next, live(), 40, { createWorker: worker.create });
    expect(second.items.map((item) => [item.sceneId, item.from])).toEqual([
      ...[40, 41, 42, 43, 44].map((n) => [BASE_IDS.sceneA, n * 3]),
      [BASE_IDS.sceneB, 0],
    ]);
    expect(second.next).toBeNull();
    expect(worker.state.requests[1]).toMatchObject({ from: 120, limit: 41 });
  });

  it('cuts excerpts 32 units before and 64 after, never inside a surrogate pair', () => {
    const text = `${'x'.repeat(40)}MOT${'y'.repeat(80)}`;
    expect(excerptOf(text, 40, 43)).toBe(`${'x'.repeat(32)}MOT${'y'.repeat(64)}`);
    // 32 before lands on a low half and 64 after on a high half: both are left out.
    const paired = `${'𝐀'.repeat(20)}zMOTz${'𝐀'.repeat(40)}`;
    expect(excerptOf(paired, 41, 44)).toBe(`${'𝐀'.repeat(15)}zMOTz${'𝐀'.repeat(31)}`);
  });

  it('marks matches that end inside a grapheme', async () => {
    const family = '👩\u200d👧';
    const page = await searchWork(view([`${family} 🇫🇷 👩`, 'x', 'x']), '👩', true, null, live(), 40, { createWorker: fakeWorker().create });
    expect(page.items.map((item) => [item.from, item.cutsGrapheme])).toEqual([
      [0, true],
      [11, false],
    ]);
  });

  it.each([0, 5001, 1.5, Number.NaN])('refuses a page size of %s', async (size) => {
    const worker = fakeWorker();
    await expect(searchWork(view(), 'x', false, null, live(), size, { createWorker: worker.create })).rejects.toThrow(
      'Invalid search limit',
    );
    expect(worker.state.started).toBe(0);
  });

  it('fails for a cursor on a scene in the trash or gone', async () => {
    for (const sceneId of [BASE_IDS.sceneC, 'gone']) {
      await expect(
        searchWork(view(), 'x', false, { sceneId, from: 0 }, live(), 40, { createWorker: fakeWorker().create }),
      ).rejects.toThrow('Search scene missing');
    }
  });

  it.each<[string, (request: SearchRequest) => unknown, string]>([
    ['an error answer', () => ({ error: true }), 'Search failed'],
    ['overlapping matches', () => ({ matches: [{ from: 0, to: 4 }, { from: 2, to: 6 }] }), 'Invalid search answer'],
    ['a range past the text', (r) => ({ matches: [{ from: 0, to: r.text.length + 1 }] }), 'Invalid search answer'],
    ['an empty range', () => ({ matches: [{ from: 1, to: 1 }] }), 'Invalid search answer'],
    ['a range before the start', () => ({ matches: [{ from: -1, to: 2 }] }), 'Invalid search answer'],
    ['unordered matches', () => ({ matches: [{ from: 5, to: 6 }, { from: 0, to: 1 }] }), 'Invalid search answer'],
    ['fractional offsets', () => ({ matches: [{ from: 0.5, to: 2 }] }), 'Invalid search answer'],
    ['more matches than asked', (r) => ({ matches: Array.from({ length: r.limit + 1 }, (_, i) => ({ from: i, to: i + 1 })) }), 'Invalid search answer'],
    ['no list', () => ({ matches: 'all' }), 'Invalid search answer'],
  ])('refuses a worker giving %s, and ends it', async (_, answer, message) => {
    const worker = fakeWorker(answer);
    await expect(searchWork(view(), 'x', false, null, live(), 40, { createWorker: worker.create })).rejects.toThrow(message);
    expect(worker.state.terminated).toBe(1);
  });

  it('fails after 15 s without an answer, and ends the worker', async () => {
    vi.useFakeTimers();
    const worker = fakeWorker(() => undefined);
    const walk = searchWork(view(), 'x', false, null, live(), 40, { createWorker: worker.create });
    const outcome = walk.then(() => 'answered', (error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(SCENE_SEARCH_TIME - 1);
    expect(worker.state.terminated).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('Search timed out');
    expect(worker.state.terminated).toBe(1);
  });

  it('fails on a worker error, and with the abort reason on abort, ending the worker each time', async () => {
    const failing = fakeWorker(() => undefined);
    const create = () => {
      const port = failing.create();
      const post = port.postMessage.bind(port);
      port.postMessage = (request) => {
        post(request);
        queueMicrotask(() => port.onerror?.(new Event('error')));
      };
      return port;
    };
    await expect(searchWork(view(), 'x', false, null, live(), 40, { createWorker: create })).rejects.toThrow('Search failed');
    expect(failing.state.terminated).toBe(1);

    const silent = fakeWorker(() => undefined);
    const controller = new AbortController();
    const walk = searchWork(view(), 'x', false, null, controller.signal, 40, { createWorker: silent.create });
    controller.abort();
    await expect(walk).rejects.toMatchObject({ name: 'AbortError' });
    expect(silent.state.terminated).toBe(1);
  });
});
