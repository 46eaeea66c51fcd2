import { longRun } from './support';
import { presenceTarget } from './targets/presence';

await longRun(presenceTarget);
