import { longRun } from './support';
import { syncFrameTarget } from './targets/sync';

await longRun(syncFrameTarget);
