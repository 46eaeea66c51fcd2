import { longRun } from './support';
import { wordArchiveTarget } from './targets/imports';

await longRun(wordArchiveTarget);
