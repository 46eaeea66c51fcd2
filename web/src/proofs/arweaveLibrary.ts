// The arweave library is CommonJS: bundlers hand its class either as the default export or as the
// default's own default. Everything here takes it from this one place.
import ArweaveExport from 'arweave';

export const Arweave: typeof ArweaveExport =
  'init' in ArweaveExport ? ArweaveExport : (ArweaveExport as unknown as { default: typeof ArweaveExport }).default;
