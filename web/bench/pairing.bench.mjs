// Joining a shared work through the real relay on loopback, 1 MiB and 32 MiB, beside the floor the
// holder's send window sets (its sealed bytes at 3,145,728 bytes per 10,020 ms). Rows: name figure unit ratio.
import { compileForNode, row, startRelay } from './support.mjs';

const SIZES = (process.env.VELM_BENCH_PAIRING_SIZES ?? '1048576,33554000').split(',').map(Number);

const { join } = await compileForNode('bench/pairing-measure.ts');
const { child: relay, port } = await startRelay();
try {
  for (const size of SIZES) {
    const { ms, sealed } = await join(`ws://127.0.0.1:${port}/relay`, size);
    const floor = (sealed / 3_145_728) * 10_020;
    const label = size >= 1 << 20 ? `${Math.round(size / (1 << 20))} MiB` : `${size} B`;
    row(`pairing join ${label}`, ms / 1000, 's', ms / floor);
    row(`pairing join ${label}, send window floor`, floor / 1000, 's', 1);
  }
} finally {
  relay.kill('SIGTERM');
}
