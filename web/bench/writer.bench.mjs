// Typing load on the Writer: 10,000 one-character transactions, one every 30 ms of simulated time,
// into a work of 10,000 scenes. Reports the journal records written, their mean size, and the
// main-thread time of one save, on the 10,000-scene work and (as the reference) on a one-scene work:
// the save path must cost the same on both, since it handles only the queued changes. Also the same
// load over the real encrypted journal (fake IndexedDB in Node). Rows: name figure unit ratio.
import 'fake-indexeddb/auto';
import * as Y from 'yjs';
import { compileForNode, median, row as printRow, workUpdate } from './support.mjs';

const KEYSTROKES = Number(process.env.VELM_BENCH_KEYSTROKES ?? 10_000);
const SCENES = Number(process.env.VELM_BENCH_SCENES ?? 10_000);
const INTERVAL = 30;

/** A readable work of `count` scenes of about 300 characters each. */
const benchWork = (count) => workUpdate(count, 'Une phrase de la scène, assez longue pour peser. '.repeat(6));

/** Timers on a simulated clock, so the 120 ms save delay costs no real time. */
function simulatedTimers() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  globalThis.setTimeout = (callback, delay = 0) => {
    timers.set(next, { at: now + delay, callback });
    return next++;
  };
  globalThis.clearTimeout = (id) => timers.delete(id);
  return {
    /** Runs the timers due within `ms`; `onFire` wraps each so the caller can time it. */
    async advance(ms, onFire) {
      const target = now + ms;
      for (;;) {
        let due;
        for (const [id, timer] of timers) if (timer.at <= target && (!due || timer.at < due[1].at)) due = [id, timer];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        await onFire(due[1].callback);
      }
      now = target;
    },
  };
}

class CountingJournal {
  records = 0;
  bytes = 0;
  async load() {
    return [];
  }
  async append(update) {
    this.records += 1;
    this.bytes += update.length;
  }
  close() {}
}

/** Counts what the Writer hands to a real journal. */
function counted(journal) {
  const counts = { records: 0, bytes: 0 };
  const append = journal.append.bind(journal);
  journal.append = (bytes) => {
    counts.records += 1;
    counts.bytes += bytes.length;
    return append(bytes);
  };
  return counts;
}

/**
 * Types the load at the end of the middle scene, one keystroke per 30 simulated ms. Returns the time of
 * each save (from its timer to its end), the mean time of a keystroke, and the records and bytes written.
 */
async function typingLoad(writer, counts) {
  const text = writer.work.scenes[Math.floor(writer.work.scenes.length / 2)].text;
  const before = { records: counts.records, bytes: counts.bytes };
  const saves = [];
  let typing = 0;
  const fire = async (callback) => {
    const started = performance.now();
    callback();
    await writer.flush();
    saves.push(performance.now() - started);
  };
  for (let i = 0; i < KEYSTROKES; i += 1) {
    const started = performance.now();
    text.insert(text.length, String.fromCharCode(97 + (i % 26)));
    typing += performance.now() - started;
    await timers.advance(INTERVAL, fire);
  }
  await timers.advance(1000, fire);
  if (writer.state !== 'saved') throw new Error('typing load did not save');
  writer.close();
  return { saves, typing: typing / KEYSTROKES, records: counts.records - before.records, bytes: counts.bytes - before.bytes };
}

async function counting(update) {
  const journal = new CountingJournal();
  return typingLoad(await module.Writer.open(journal, (doc) => Y.applyUpdate(doc, update)), journal);
}

/** The encrypted journal: the legacy first journal, deleted before each run. */
async function encrypted(update) {
  await new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase('velm-writer-local-v1');
    request.onsuccess = resolve;
    request.onerror = () => reject(request.error);
  });
  const writer = await module.Writer.open(undefined, (doc) => Y.applyUpdate(doc, update));
  return typingLoad(writer, counted(writer.journal));
}

const row = (name, figure, unit, ratio) => printRow(name, figure, unit, ratio, 3);

const module = await compileForNode('src/model/writer.ts');
const big = benchWork(SCENES);
const small = benchWork(1);

// One keystroke's own update: the unit a merged record is compared with.
const probe = new Y.Doc();
Y.applyUpdate(probe, small);
let single = 0;
probe.on('update', (update) => (single = update.length));
probe.getMap('work').get('scenes').get(0).get('text').insert(0, 'a');

const timers = simulatedTimers();
const reference = await counting(small);
const load = await counting(big);
const label = `${KEYSTROKES / 1000}k keys, ${SCENES / 1000}k scenes`;
row(`writer typing records (${label})`, load.records, 'records', load.records / KEYSTROKES);
row('writer typing bytes per record', load.bytes / load.records, 'bytes', load.bytes / load.records / single);
// Ratios of the times: the 10,000-scene work against the one-scene work.
row('writer save main thread, median', median(load.saves), 'ms', median(load.saves) / median(reference.saves));
row('writer keystroke main thread, mean', load.typing, 'ms', load.typing / reference.typing);

const sealedReference = await encrypted(small);
const sealed = await encrypted(big);
if (sealed.records !== load.records) throw new Error('the encrypted journal received another number of records');
row('writer save, encrypted journal, median (node)', median(sealed.saves), 'ms', median(sealed.saves) / median(sealedReference.saves));
