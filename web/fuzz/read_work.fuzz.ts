import { longRun } from './support';
import { readWorkTarget } from './targets/model';

await longRun(readWorkTarget);
