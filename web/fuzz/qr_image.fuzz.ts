import { longRun } from './support';
import { qrImageTarget } from './targets/qr';

await longRun(qrImageTarget);
