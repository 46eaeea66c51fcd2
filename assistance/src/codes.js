// The failure codes this program answers with, in the body {"error": code} of a non-2xx reply.
// The native host reads only the status; the code is there for whoever reads the exchange.

/** A request that is malformed, mis-addressed or not ours to serve. */
export const HOST_INVALID = 'VELM_ASSISTANCE_HOST_INVALID';
/** The provider could not be reached, refused, or answered something unusable. */
export const HOST_UNAVAILABLE = 'VELM_ASSISTANCE_HOST_UNAVAILABLE';
/** A request that was cancelled, superseded or outlived its sign-in. */
export const REVOKED = 'VELM_ASSISTANCE_REVOKED';
/** A count or size over its limit (profiles, texts). */
export const LIMIT = 'VELM_ASSISTANCE_LIMIT';
/** A model the signed-in account does not offer, or no model access at all. */
export const MODEL_UNAVAILABLE = 'VELM_ASSISTANCE_MODEL_UNAVAILABLE';
/** A sign-in or sign-out the provider did not complete or confirm. */
export const CONNECTION_FAILED = 'VELM_ASSISTANCE_CONNECTION_FAILED';

/** A refusal carrying the HTTP status and code to answer with. */
export class Refusal extends Error {
  /** @param {number} status @param {string} code */
  constructor(status, code) {
    super(code);
    this.status = status;
    this.code = code;
  }
}
