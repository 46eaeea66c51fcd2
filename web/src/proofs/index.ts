// Proofs as the rest of the page sees them: the genesis seal of a work and the certificate that carries it.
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
