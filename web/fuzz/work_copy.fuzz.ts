import { longRun } from './support';
import { workCopyTarget } from './targets/copies';

await longRun(workCopyTarget);
