// Benchmark page for the receipt check: a 32 MiB archive deposited by a transaction signed here, checked
// offline, beside SHA-256 of the archive plus the arweave library's chunking of it alone.
import { GATEWAY_ORIGIN, checkPermanentReceipt } from '../src/proofs';
import { Arweave } from '../src/proofs/arweaveLibrary';

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function check(bytes: number, runs: number) {
  const arweave = Arweave.init({ host: new URL(GATEWAY_ORIGIN).hostname, port: 443, protocol: 'https', logging: false });
  const archive = crypto.getRandomValues(new Uint8Array(65_536));
  const data = new Uint8Array(bytes);
  for (let at = 0; at < bytes; at += archive.length) data.set(archive.subarray(0, bytes - at), at);
  const wallet = await arweave.wallets.generate();
  const transaction = await arweave.createTransaction({ data, last_tx: '', reward: '0' }, wallet);
  await arweave.transactions.sign(transaction, wallet);
  const { data: _data, ...fields } = transaction.toJSON() as Record<string, unknown>;
  const sha256 = [...new Uint8Array(await crypto.subtle.digest('SHA-256', data))].map((b) => b.toString(16).padStart(2, '0')).join('');
  const receipt = {
    version: 1,
    network: 'arweave',
    evidence: 'gateway-observation',
    gateway: GATEWAY_ORIGIN,
    ceilingWinston: '0',
    minimumConfirmations: 1,
    files: [{ kind: 'archive', sha256, bytes, transaction: fields, attempted: false }],
  };
  const receiptFile = new Blob([JSON.stringify(receipt)]);
  const archiveFile = new Blob([data]);
  const floors: number[] = [];
  const checks: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    let start = performance.now();
    const bare = new Uint8Array(await archiveFile.arrayBuffer());
    await crypto.subtle.digest('SHA-256', bare);
    await arweave.transactions.fromRaw({ format: 2 }).prepareChunks(bare);
    floors.push(performance.now() - start);
    start = performance.now();
    const result = await checkPermanentReceipt(receiptFile, archiveFile);
    if (result.files !== 'match') throw new Error('the receipt did not match');
    checks.push(performance.now() - start);
  }
  return { floor: median(floors), check: median(checks) };
}

Object.assign(globalThis, { velmReceiptBench: { check } });
document.body.dataset.ready = 'true';
