import { longRun } from './support';
import { markdownTarget } from './targets/imports';

await longRun(markdownTarget);
