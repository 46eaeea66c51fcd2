// Proofs as the rest of the page sees them: the genesis seal of a work, the certificate that carries it,
// and the offline check of permanent receipts.
export {
  GENESIS_BYTES,
  GENESIS_PURPOSE,
  GENESIS_SCOPE,
  genesisPurposeArray,
  genesisSealFile,
  journalCommitment,
  journalCommitmentHash,
  manuscriptHash,
  validateGenesisSeal,
  type GenesisSeal,
} from './genesisSeal';
export { exportGenesis, genesisCertificate, type GenesisCertificate } from './genesisCertificate';
export {
  GATEWAY_ORIGIN,
  RECEIPT_ARCHIVE_BYTES,
  RECEIPT_BYTES,
  RECEIPT_SEAL_BYTES,
  checkPermanentReceipt,
  parsePermanentReceipt,
  type ArweaveTransaction,
  type GatewayObservation,
  type PermanentReceipt,
  type ReceiptCheck,
  type ReceiptFileEntry,
} from './permanentReceipt';
