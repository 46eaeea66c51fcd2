// Benchmark page for live sync: a Writer on a work of 2,000 scenes (about 5 MB) with its sync session
// and the manuscript editor bound to the session's awareness; and the main-thread cost of the session's
// tasks beside their literal forms, on the same document.
import { render } from 'preact';
import * as Y from 'yjs';
import type { EditorView } from '@codemirror/view';
import '../src/ui/styles.css';
import { Writer, type WriterJournal } from '../src/model/writer';
import { applyRemoteUpdate, checkRemoteUpdate, trialMergeCopy } from '../src/model/remote-update';
import { decodeBase64Url, encodeBase64Url } from '../src/shared/encoding';
import type { SyncChannel } from '../src/shared/channel';
import { ManuscriptEditor } from '../src/ui/editor/ManuscriptEditor';
import { SyncSession, snapshotDigest } from '../src/sync/session';

const WORDS = 'la mer monte vite sous un ciel bas et les voiles rentrent au port avant la nuit '.split(' ');

/// A work of `count` scenes of about `length` characters each, typed in pieces with a few deletions, so
/// the document holds many items and a delete set as a worked text does.
function workUpdate(count: number, length: number): Uint8Array {
  const doc = new Y.Doc();
  let seed = 7;
  const next = (limit: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % limit);
  const texts: Y.Text[] = [];
  doc.transact(() => {
    const work = doc.getMap('work');
    work.set('version', 1);
    work.set('id', crypto.randomUUID());
    work.set('title', 'Banc d’essai');
    const chapters = Array.from({ length: Math.ceil(count / 20) }, (_, i) => `Chapitre ${i + 1}`);
    work.set('chapters', Y.Array.from(chapters));
    const scenes = new Y.Array<Y.Map<unknown>>();
    work.set('scenes', scenes);
    scenes.push(
      Array.from({ length: count }, (_, i) => {
        const scene = new Y.Map<unknown>();
        scene.set('id', crypto.randomUUID());
        scene.set('chapter', chapters[Math.floor(i / 20)]);
        scene.set('title', `Scène ${i + 1}`);
        scene.set('trashed', false);
        scene.set('position', i * 1024);
        const text = new Y.Text();
        scene.set('text', text);
        texts.push(text);
        return scene;
      }),
    );
  });
  for (const text of texts) {
    while (text.length < length) {
      let piece = '';
      while (piece.length < 120) piece += `${WORDS[next(WORDS.length)]} `;
      text.insert(next(text.length + 1), piece);
      if (next(6) === 0 && text.length > 40) text.delete(next(text.length - 20), 1 + next(12));
    }
  }
  return Y.encodeStateAsUpdate(doc);
}

const memoryJournal = (): WriterJournal => ({
  async load() {
    return [];
  },
  async append() {},
  close() {},
});

let writer: Writer | undefined;
let session: SyncSession | undefined;
let view: EditorView | undefined;
let typing: ReturnType<typeof setInterval> | undefined;
const arrivals: number[] = [];
const wall = () => performance.timeOrigin + performance.now();

/** Builds the work and answers it as one update (base64url) for the other device. */
function build(count: number, length: number): string {
  return encodeBase64Url(workUpdate(count, length));
}

/** Opens the Writer on `seed`, starts its session on the channel and shows the first scene. */
async function start(seed: string, channel: SyncChannel, relay: string, name: string): Promise<number> {
  writer = await Writer.open(memoryJournal(), (document) => Y.applyUpdate(document, decodeBase64Url(seed, 64_000_000)));
  session = await SyncSession.start(writer, channel, relay);
  session.presence.enable(name);
  const scene = writer.work.scenes[0];
  // A change from the other device: note when the frame after it has painted.
  scene.text.observe((event) => {
    if (event.transaction.origin !== 'sync') return;
    requestAnimationFrame(() => setTimeout(() => arrivals.push(wall()), 0));
  });
  render(
    <ManuscriptEditor
      scene={scene}
      undoManager={writer.undoFor(scene.text)}
      awareness={session.presence.awareness}
      mode="all"
      format="prose"
      label="Texte du manuscrit"
      language="fr"
      onView={(created) => (view = created)}
    />,
    document.getElementById('slot') as HTMLElement,
  );
  return writer.work.scenes.length;
}

/** The sync state and the length of the first scene. */
const state = () => ({ sync: session?.state ?? 'none', length: writer?.work.scenes[0].text.length ?? 0 });

/** Marks when the key about to be pressed goes in; answers the wall time of the next arrival after it. */
function arm(): void {
  arrivals.length = 0;
}
async function nextArrival(timeoutMs: number): Promise<number | null> {
  const end = performance.now() + timeoutMs;
  while (arrivals.length === 0 && performance.now() < end) await new Promise((resume) => setTimeout(resume, 2));
  return arrivals[0] ?? null;
}

/** Types one letter every `everyMs` into the editor, as a writer would; stops with `writing(0)`. */
function writing(everyMs: number): void {
  clearInterval(typing);
  typing = undefined;
  if (everyMs <= 0) return;
  typing = setInterval(() => {
    const head = view?.state.selection.main.head ?? 0;
    view?.dispatch({ changes: { from: head, insert: 'e' }, selection: { anchor: head + 1 }, userEvent: 'input.type' });
  }, everyMs);
}

/** Milliseconds of `task` in each of `runs` runs, each given what `prepare` made outside the timing. */
async function timed<T>(task: (input: T) => unknown, runs: number, prepare: () => T = () => undefined as T): Promise<number[]> {
  const times: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    const input = prepare();
    const began = performance.now();
    await task(input);
    times.push(performance.now() - began);
  }
  return times;
}

/** A state vector `behind` clocks short of `document`'s on `client`: a peer missing the last keystrokes. */
function vectorBehind(document: Y.Doc, client: number, behind: number): Uint8Array {
  const states = Y.decodeStateVector(Y.encodeStateVector(document));
  states.set(client, Math.max(0, (states.get(client) ?? 0) - behind));
  const out: number[] = [];
  const varUint = (value: number) => {
    while (value > 0x7f) {
      out.push(0x80 | (value & 0x7f));
      value = Math.floor(value / 128);
    }
    out.push(value);
  };
  varUint(states.size);
  for (const [id, clock] of states) {
    varUint(id);
    varUint(clock);
  }
  return Uint8Array.from(out);
}

/**
 * The session's main-thread work on a document of `count` scenes, each measured `runs` times, beside the
 * literal forms: a received keystroke (the trial, then the apply), an answered probe (the difference a
 * peer lacks) and a save (the snapshot the next probe announces).
 */
async function tasks(count: number, length: number, runs: number) {
  const document = new Y.Doc();
  Y.applyUpdate(document, workUpdate(count, length));
  const peer = new Y.Doc();
  Y.applyUpdate(peer, Y.encodeStateAsUpdate(document));
  const peerText = (peer.getMap('work').get('scenes') as Y.Array<Y.Map<unknown>>).get(0).get('text') as Y.Text;
  const { readWork } = await import('../src/model/work');
  const view = readWork(document);
  const keystroke = () => {
    const before = Y.encodeStateVector(peer);
    peerText.insert(0, 'a');
    return Y.encodeStateAsUpdate(peer, before);
  };
  const cached = Y.encodeStateAsUpdate(document);
  return {
    bytes: cached.length,
    // What the session does with a received keystroke: the trial, then the apply under its origin.
    receiveFast: await timed(
      (update: Uint8Array) => {
        checkRemoteUpdate(document, view, update);
        applyRemoteUpdate(document, update);
      },
      runs,
      keystroke,
    ),
    receiveLiteral: await timed(
      (update: Uint8Array) => {
        trialMergeCopy(document, update);
        applyRemoteUpdate(document, update);
      },
      runs,
      keystroke,
    ),
    probeFast: await timed(() => Y.encodeStateAsUpdate(document, vectorBehind(document, peer.clientID, 3)), runs),
    probeLiteral: await timed(() => Y.diffUpdate(cached, vectorBehind(document, peer.clientID, 3)), runs),
    saveFast: await timed(async () => {
      encodeBase64Url(Y.encodeStateVector(document));
      await snapshotDigest(document);
    }, runs),
    saveLiteral: await timed(async () => {
      Y.encodeStateAsUpdate(document);
      encodeBase64Url(Y.encodeStateVector(document));
      await snapshotDigest(document);
    }, runs),
  };
}

Object.assign(globalThis, { velmSyncBench: { build, start, state, arm, nextArrival, writing, tasks } });
document.body.dataset.ready = 'true';
