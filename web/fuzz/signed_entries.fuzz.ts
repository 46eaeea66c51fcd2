import { longRun } from './support';
import { signedTarget } from './targets/signed';

await longRun(signedTarget);
