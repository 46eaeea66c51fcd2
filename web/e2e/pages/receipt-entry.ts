// Test page for the offline receipt check: the proofs module as the reader bundles it.
import { checkPermanentReceipt } from '../../src/proofs';

const bytesOf = (text: string) => Uint8Array.from(atob(text), (character) => character.charCodeAt(0));

const api = {
  /** Checks base64 files; answers "match" or the refusal's code. */
  async check(receipt: string, archive: string, seal?: string) {
    try {
      const blob = (text: string) => new Blob([bytesOf(text)]);
      const result = await checkPermanentReceipt(blob(receipt), blob(archive), seal === undefined ? undefined : blob(seal));
      return `${result.signatures} ${result.files} ${result.chain}`;
    } catch (error) {
      return (error as Error).message;
    }
  },
};

(window as unknown as { velmReceiptTest: typeof api }).velmReceiptTest = api;
document.body.dataset.ready = 'true';
