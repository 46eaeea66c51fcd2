// Permanent receipts: what a gateway reported of a work copy (and its seal) deposited on Arweave, checked
// offline against the very files they name. Nothing here makes a receipt or asks a gateway: the arweave
// library is used for its local transaction verification and chunking only. Pure code, without DOM or
// workshop state, so that the standalone reader bundles it unchanged.
//
// Receipt: UTF-8 JSON of 1 to 16,384 bytes
//   {version: 1, network: "arweave", evidence: "gateway-observation", gateway, ceilingWinston,
//    minimumConfirmations, files: [archive entry, optional seal entry]}
// Entry: {kind, sha256, bytes, transaction, attempted, observation?, recovered?}
// Transaction, format 2: {format, last_tx, owner, tags: [], target: "", quantity: "0", data_size,
//   data_root, reward, id, signature}
import BigNumber from 'bignumber.js';
import { gatewayOrigin } from '../../../config/settings.json';
import { decodeBase64Url, sha256Hex } from '../shared/encoding';
import { isRecord } from '../shared/validators';
import { Arweave } from './arweaveLibrary';

export const RECEIPT_BYTES = 16_384;
export const RECEIPT_ARCHIVE_BYTES = 33_554_432;
export const RECEIPT_SEAL_BYTES = 4_096;
/** The gateway a receipt must name, as the release was built. */
export const GATEWAY_ORIGIN: string = gatewayOrigin;

/** What a gateway said of a transaction; recorded, not verified. */
export type GatewayObservation =
  | { state: 'included'; blockHash: string; blockHeight: number; confirmations: number }
  | { state: 'pending' | 'unavailable' };

/** An Arweave transaction of format 2, without its data. */
export interface ArweaveTransaction {
  format: 2;
  last_tx: string;
  owner: string;
  tags: [];
  target: '';
  quantity: '0';
  data_size: string;
  data_root: string;
  reward: string;
  id: string;
  signature: string;
}

export interface ReceiptFileEntry {
  kind: 'archive' | 'seal';
  sha256: string;
  bytes: number;
  transaction: ArweaveTransaction;
  attempted: boolean;
  observation?: GatewayObservation;
  recovered?: true;
}

export interface PermanentReceipt {
  version: 1;
  network: 'arweave';
  evidence: 'gateway-observation';
  gateway: string;
  ceilingWinston: string;
  minimumConfirmations: number;
  files: ReceiptFileEntry[];
}

/** A receipt whose signatures verify and whose files match; the chain itself is not verified. */
export interface ReceiptCheck {
  receipt: PermanentReceipt;
  signatures: 'valid';
  files: 'match';
  chain: 'not-verified';
}

const RECEIPT_KEYS = ['version', 'network', 'evidence', 'gateway', 'ceilingWinston', 'minimumConfirmations', 'files'];
const ENTRY_KEYS = ['kind', 'sha256', 'bytes', 'transaction', 'attempted'];
const ENTRY_OPTIONAL = ['observation', 'recovered'];
const TRANSACTION_KEYS = ['format', 'last_tx', 'owner', 'tags', 'target', 'quantity', 'data_size', 'data_root', 'reward', 'id', 'signature'];
const KINDS = ['archive', 'seal'] as const;
const HASH = /^[0-9a-f]{64}$/;
const BLOCK_HASH = /^[A-Za-z0-9_-]{64}$/;
const WINSTON = /^(0|[1-9][0-9]{0,29})$/;
const DATA_SIZE = /^[1-9][0-9]{0,7}$/;
/** Base64url lengths of the transaction's byte fields. */
const BYTE_FIELDS = { owner: 512, signature: 512, id: 32, data_root: 32 } as const;
const ANCHOR_BYTES = [0, 32, 48];

const fail = (code: string) => new Error(code);
const receiptError = () => fail('VELM_PERMANENT_INVALID_RECEIPT');
const transactionError = () => fail('VELM_ARWEAVE_INVALID_TRANSACTION');
const inputError = () => fail('VELM_RECOVERY_INVALID_RECEIPT_INPUT');
const isObject = (value: unknown): value is Record<string, unknown> => isRecord(value) && !Array.isArray(value);
const isSize = (value: unknown, limit: number): value is number => Number.isSafeInteger(value) && (value as number) >= 1 && (value as number) <= limit;
const hasKeys = (value: Record<string, unknown>, keys: readonly string[], optional: readonly string[] = []) =>
  keys.every((key) => Object.hasOwn(value, key)) && Object.keys(value).every((key) => keys.includes(key) || optional.includes(key));
const base64Length = (bytes: number) => Math.ceil((bytes * 4) / 3);

/** Decodes a canonical base64url field of exactly one of `sizes` bytes. */
function checkBytes(text: unknown, sizes: readonly number[]): void {
  if (typeof text !== 'string' || !sizes.some((size) => text.length === base64Length(size))) throw transactionError();
  const bytes = decodeBase64Url(text, Math.max(...sizes));
  if (!sizes.includes(bytes.length)) throw transactionError();
}

function checkTransaction(value: unknown): ArweaveTransaction {
  if (!isObject(value) || !hasKeys(value, TRANSACTION_KEYS)) throw transactionError();
  const { format, target, quantity, tags, data_size: dataSize, reward } = value;
  if (format !== 2 || target !== '' || quantity !== '0' || !Array.isArray(tags) || tags.length !== 0) throw transactionError();
  if (typeof dataSize !== 'string' || !DATA_SIZE.test(dataSize) || typeof reward !== 'string') throw transactionError();
  if (Number(dataSize) > RECEIPT_ARCHIVE_BYTES) throw fail('VELM_INVALID_ARWEAVE_SIZE');
  checkBytes(value.last_tx, ANCHOR_BYTES);
  for (const [field, size] of Object.entries(BYTE_FIELDS)) checkBytes(value[field], [size]);
  if (!WINSTON.test(reward)) throw fail('VELM_INVALID_ARWEAVE_AMOUNT');
  return value as unknown as ArweaveTransaction;
}

function checkObservation(value: unknown): void {
  if (!isObject(value)) throw receiptError();
  if (value.state === 'pending' || value.state === 'unavailable') {
    if (!hasKeys(value, ['state'])) throw receiptError();
    return;
  }
  const { state, blockHash, blockHeight, confirmations } = value;
  if (state !== 'included' || !hasKeys(value, ['state', 'blockHash', 'blockHeight', 'confirmations'])) throw receiptError();
  if (typeof blockHash !== 'string' || !BLOCK_HASH.test(blockHash)) throw receiptError();
  if (!Number.isSafeInteger(blockHeight) || (blockHeight as number) < 0) throw receiptError();
  if (!Number.isSafeInteger(confirmations) || (confirmations as number) < 1) throw receiptError();
}

function checkEntry(value: unknown, index: number, ids: Set<string>): ReceiptFileEntry {
  if (!isObject(value) || !hasKeys(value, ENTRY_KEYS, ENTRY_OPTIONAL)) throw receiptError();
  const { kind, sha256, bytes, attempted } = value;
  if (kind !== KINDS[index] || typeof sha256 !== 'string' || !HASH.test(sha256)) throw receiptError();
  if (!isSize(bytes, kind === 'seal' ? RECEIPT_SEAL_BYTES : RECEIPT_ARCHIVE_BYTES) || typeof attempted !== 'boolean') throw receiptError();
  if (Object.hasOwn(value, 'recovered') && value.recovered !== true) throw receiptError();
  const transaction = checkTransaction(value.transaction);
  if (transaction.data_size !== String(bytes) || ids.has(transaction.id)) throw receiptError();
  ids.add(transaction.id);
  if (Object.hasOwn(value, 'observation')) {
    checkObservation(value.observation);
    if (!attempted) throw receiptError();
  }
  if (value.recovered === true && (value.observation as GatewayObservation | undefined)?.state !== 'included') throw receiptError();
  return value as unknown as ReceiptFileEntry;
}

function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

function checkReceipt(value: unknown): PermanentReceipt {
  if (!isObject(value) || !hasKeys(value, RECEIPT_KEYS)) throw receiptError();
  const { version, network, evidence, gateway, ceilingWinston, minimumConfirmations, files } = value;
  if (version !== 1 || network !== 'arweave' || evidence !== 'gateway-observation' || gateway !== GATEWAY_ORIGIN) throw receiptError();
  if (typeof ceilingWinston !== 'string' || !isSize(minimumConfirmations, 100_000)) throw receiptError();
  if (!Array.isArray(files) || files.length < 1 || files.length > 2) throw receiptError();
  if (!WINSTON.test(ceilingWinston)) throw fail('VELM_INVALID_ARWEAVE_AMOUNT');
  const ids = new Set<string>();
  const entries = files.map((entry, index) => checkEntry(entry, index, ids));
  const owners = new Set(entries.map((entry) => entry.transaction.owner));
  const spent = entries.reduce((sum, entry) => sum.plus(entry.transaction.reward), new BigNumber(0));
  if (owners.size > 1 || spent.isGreaterThan(ceilingWinston)) throw fail('VELM_PERMANENT_CEILING_EXCEEDED');
  return value as unknown as PermanentReceipt;
}

const strictText = new TextDecoder('utf-8', { fatal: true });

/**
 * Reads and validates a receipt file; answers it frozen, transactions included. Fails with
 * `VELM_PERMANENT_INVALID_RECEIPT`, `VELM_INVALID_ARWEAVE_AMOUNT`, `VELM_INVALID_ARWEAVE_SIZE`,
 * `VELM_ARWEAVE_INVALID_TRANSACTION`, the base64url decoder's codes or `VELM_PERMANENT_CEILING_EXCEEDED`.
 */
export function parsePermanentReceipt(bytes: Uint8Array): PermanentReceipt {
  if (!(bytes instanceof Uint8Array) || bytes.length < 1 || bytes.length > RECEIPT_BYTES) throw receiptError();
  let value: unknown;
  try {
    value = JSON.parse(strictText.decode(bytes));
  } catch {
    throw receiptError();
  }
  return deepFreeze(checkReceipt(value));
}

let client: InstanceType<typeof Arweave> | undefined;
/** The library's client for the gateway's host; it is never asked to reach it. */
function arweave(): InstanceType<typeof Arweave> {
  client ??= Arweave.init({ host: new URL(GATEWAY_ORIGIN).hostname, port: 443, protocol: 'https', logging: false });
  return client;
}

/** The file's bytes, read whole; a read of another length is a bad input. */
async function readExactly(file: Blob, signal: AbortSignal | undefined): Promise<Uint8Array> {
  signal?.throwIfAborted();
  const bytes = new Uint8Array(await file.arrayBuffer());
  signal?.throwIfAborted();
  if (bytes.length !== file.size) throw inputError();
  return bytes;
}

async function signatureHolds(transaction: ArweaveTransaction): Promise<boolean> {
  try {
    return await arweave().transactions.verify(arweave().transactions.fromRaw({ ...transaction, tags: [] }));
  } catch {
    return false;
  }
}

async function dataRootOf(file: Uint8Array): Promise<string> {
  const chunked = arweave().transactions.fromRaw({ format: 2 });
  await chunked.prepareChunks(file);
  return Arweave.utils.bufferTob64Url(chunked.chunks!.data_root);
}

/**
 * Checks a receipt offline against the archive, and the seal when the receipt lists one: its form, each
 * transaction's signature, and each file's SHA-256, size and data root. Nothing is sent anywhere. Fails
 * with `VELM_RECOVERY_INVALID_RECEIPT_INPUT`, the receipt's codes, `VELM_PERMANENT_INVALID_CONFIGURATION`,
 * `VELM_ARWEAVE_INVALID_SIGNATURE`, `VELM_ARWEAVE_CONTENT_MISMATCH` or the signal's reason.
 */
export async function checkPermanentReceipt(receiptFile: Blob, archiveFile: Blob, sealFile?: Blob, signal?: AbortSignal): Promise<ReceiptCheck> {
  signal?.throwIfAborted();
  const inRange = (file: Blob | undefined, limit: number) => file === undefined || (file.size >= 1 && file.size <= limit);
  if (!inRange(receiptFile, RECEIPT_BYTES) || !inRange(archiveFile, RECEIPT_ARCHIVE_BYTES) || !inRange(sealFile, RECEIPT_SEAL_BYTES)) {
    throw inputError();
  }
  const receipt = parsePermanentReceipt(await readExactly(receiptFile, signal));
  const [archiveEntry, sealEntry] = receipt.files;
  if (archiveEntry.bytes !== archiveFile.size) throw inputError();
  if (sealEntry ? sealFile?.size !== sealEntry.bytes : sealFile !== undefined) throw inputError();
  const files = [await readExactly(archiveFile, signal)];
  if (sealFile) files.push(await readExactly(sealFile, signal));

  const again = new TextEncoder().encode(JSON.stringify(receipt));
  if (again.length > RECEIPT_BYTES) throw receiptError();
  const checked = parsePermanentReceipt(again);
  if (files.length !== checked.files.length || files.some((file, index) => file.length !== checked.files[index].bytes)) {
    throw fail('VELM_PERMANENT_INVALID_CONFIGURATION');
  }
  for (const [index, file] of files.entries()) {
    const { transaction, sha256 } = checked.files[index];
    if (!(await signatureHolds(transaction))) throw fail('VELM_ARWEAVE_INVALID_SIGNATURE');
    const matches =
      (await sha256Hex(file)) === sha256 && String(file.length) === transaction.data_size && (await dataRootOf(file)) === transaction.data_root;
    if (!matches) throw fail('VELM_ARWEAVE_CONTENT_MISMATCH');
    signal?.throwIfAborted();
  }
  return { receipt: checked, signatures: 'valid', files: 'match', chain: 'not-verified' };
}
