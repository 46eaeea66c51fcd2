// Every page fuzz target, for the long runs and for the replay of the ordinary test run.
import type { FuzzTarget } from './support';
import { workCopyTarget, workshopCopyTarget } from './targets/copies';
import { base64UrlTarget, readWorkTarget } from './targets/model';
import { markdownTarget, textFileTarget, wordArchiveTarget } from './targets/imports';
import { presenceTarget } from './targets/presence';
import { restoreTarget } from './targets/restore';
import { genesisSealTarget, permanentReceiptTarget } from './targets/proofs';
import { qrImageTarget } from './targets/qr';
import { signedTarget } from './targets/signed';
import { partAssemblerTarget, syncFrameTarget } from './targets/sync';

export const targets: FuzzTarget<never>[] = [
  workCopyTarget,
  workshopCopyTarget,
  readWorkTarget,
  base64UrlTarget,
  syncFrameTarget,
  partAssemblerTarget,
  signedTarget,
  genesisSealTarget,
  permanentReceiptTarget,
  wordArchiveTarget,
  markdownTarget,
  textFileTarget,
  qrImageTarget,
  presenceTarget,
  restoreTarget,
] as FuzzTarget<never>[];
