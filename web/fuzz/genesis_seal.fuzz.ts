import { longRun } from './support';
import { genesisSealTarget } from './targets/proofs';

await longRun(genesisSealTarget);
