import { longRun } from './support';
import { restoreTarget } from './targets/restore';

await longRun(restoreTarget);
