import { longRun } from './support';
import { permanentReceiptTarget } from './targets/proofs';

await longRun(permanentReceiptTarget);
