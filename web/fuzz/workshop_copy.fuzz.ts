import { longRun } from './support';
import { workshopCopyTarget } from './targets/copies';

await longRun(workshopCopyTarget);
