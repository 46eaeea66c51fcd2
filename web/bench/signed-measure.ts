// What the signed-statement benchmark compiles for Node: the listing and hashing it measures, and the
// signing it needs to build its fixture.
export { listContributions, contributionStatement, validateContribution, hashScene } from '../src/model/signed/contributions';
export { publicationWorkHash } from '../src/model/signed/publication';
export { signStatement, VerificationCache } from '../src/model/signed/statements';
export { readWork } from '../src/model/work';
export { manuscriptText } from '../src/model/manuscript';
export { sha256Hex } from '../src/shared/encoding';
