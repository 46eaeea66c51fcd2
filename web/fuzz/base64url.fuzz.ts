import { longRun } from './support';
import { base64UrlTarget } from './targets/model';

await longRun(base64UrlTarget);
