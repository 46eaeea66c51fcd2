import { longRun } from './support';
import { textFileTarget } from './targets/imports';

await longRun(textFileTarget);
