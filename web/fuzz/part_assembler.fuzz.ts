import { longRun } from './support';
import { partAssemblerTarget } from './targets/sync';

await longRun(partAssemblerTarget);
