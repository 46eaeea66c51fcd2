// Convergence under partitions (`make soak`): three devices on two relays sharing rooms through Redis,
// CONVERGENCE_EDITS seeded random concurrent edits (1,000 unless told) for each of CONVERGENCE_RUNS
// seeds (3 unless told; CONVERGENCE_SEED starts them). Along the way each relay is killed by its PID
// and started again on its port, one at a time, and the devices on it go on writing alone. At the end
// every device must have converged: the same manuscript byte for byte and the same state digest.
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { manuscriptText } from '../src/model/manuscript';
import { createScene } from '../src/model/operations';
import { initializeWork } from '../src/model/work';
import type { Writer } from '../src/model/writer';
import { createSyncChannel } from '../src/shared/channel';
import { SyncSession, snapshotDigest } from '../src/sync/session';
import { SyncLab, nodeSocket, until, writerFrom, type RelayProcess } from '../src/sync/fixtures/relayHarness';
import { generator, randomEdit, seedWork } from '../src/sync/fixtures/randomEdits';

const EDITS = Number(process.env.CONVERGENCE_EDITS ?? 1000);
const RUNS = Number(process.env.CONVERGENCE_RUNS ?? 3);
const FIRST_SEED = Number(process.env.CONVERGENCE_SEED ?? Date.now() % 1_000_000);

const tick = () => new Promise((resume) => setImmediate(resume));

let lab: SyncLab | undefined;
const sessions: SyncSession[] = [];
const writers: Writer[] = [];
afterEach(async () => {
  for (const session of sessions.splice(0)) session.close();
  for (const writer of writers.splice(0)) writer.close();
  await lab?.close();
  lab = undefined;
});

describe('devices converge through partitions', () => {
  it.each(Array.from({ length: RUNS }, (_, i) => FIRST_SEED + i))('seed %i', async (seed) => {
    lab = await SyncLab.open();
    await lab.startRedis();
    const relays: RelayProcess[] = [await lab.startRelay({ redis: true }), await lab.startRelay({ redis: true })];
    const channel = createSyncChannel();
    const work = seedWork(3);
    const onRelay = [0, 0, 1];
    const devices: { writer: Writer; session: SyncSession }[] = [];
    for (const r of onRelay) {
      const writer = await writerFrom(work);
      writers.push(writer);
      const session = await SyncSession.start(writer, channel, relays[r].url, { pollMs: 250, reconnectMs: 100, socket: nodeSocket });
      sessions.push(session);
      devices.push({ writer, session });
    }
    const next = generator(seed);
    const texts = () => devices.map(({ writer }) => manuscriptText(writer.work));
    let made = 0;
    // Four stretches of edits; between them one relay goes down or comes back.
    const stretch = async (edits: number) => {
      for (let i = 0; i < edits; i += 1) {
        randomEdit(devices[next(devices.length)].writer, next, 8);
        made += 1;
        if (next(3) === 0) await tick();
      }
    };
    try {
      await stretch(EDITS / 4);
      for (const cut of [1, 0]) {
        const { port, pid } = relays[cut];
        process.kill(pid, 'SIGKILL');
        await until(() => devices.some(({ session }) => session.state === 'disconnected'), 10_000, `relay ${cut} cut off`);
        await stretch(EDITS / 4);
        relays[cut] = await lab.startRelay({ port, redis: true });
      }
      await stretch(EDITS - made);
      await until(
        () => devices.every(({ session }) => session.state === 'converged') && new Set(texts()).size === 1,
        120_000,
        'all converged on one text',
      );
      const digests = await Promise.all(devices.map(({ writer }) => snapshotDigest(writer.doc)));
      expect(new Set(digests).size).toBe(1);
      for (const { writer } of devices) await until(() => writer.state === 'saved', 10_000, 'saved');
      console.log(`seed ${seed}: ${made} edits, two partitions, converged on ${texts()[0].length} characters`);
    } catch (error) {
      throw new Error(`convergence failed for seed ${seed} (CONVERGENCE_SEED=${seed} CONVERGENCE_RUNS=1 replays it): ${String(error)}`);
    }
  }, 600_000);
});
