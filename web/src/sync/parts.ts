// Rebuilds updates sent in 131,072-byte parts. Every buffer a peer can make us allocate is bounded here.
import { decodeBase64Url } from '../shared/encoding';
import { PART_BYTES, TRANSFER_LIMIT, partCount, partLength, type UpdatePartMessage } from './messages';

export const PENDING_TRANSFER_LIMIT = 4;
export const TRANSFER_EXPIRY_MS = 180_000;

interface PendingTransfer {
  sender: string;
  target: string;
  request: string;
  size: number;
  buffer: Uint8Array;
  seen: Uint8Array;
  missing: number;
  expiresAt: number;
}

function invalid(): never {
  throw new Error('VELM_INVALID_SYNC_PART');
}

function sameBytes(stored: Uint8Array, bytes: Uint8Array): boolean {
  for (let i = 0; i < bytes.length; i += 1) if (stored[i] !== bytes[i]) return false;
  return true;
}

export class PartAssembler {
  private readonly pending = new Map<string, PendingTransfer>();

  constructor(private readonly clock: () => number = Date.now) {}

  /** Number of transfers still waiting for parts. */
  get size(): number {
    return this.pending.size;
  }

  /** Takes one validated "update-part" message; answers the whole update once its last part is in. */
  add(message: UpdatePartMessage): Uint8Array | undefined {
    const now = this.clock();
    for (const [id, transfer] of this.pending) if (transfer.expiresAt <= now) this.pending.delete(id);

    const { size, index } = message;
    if (message.type !== 'update-part' || typeof message.transfer !== 'string') invalid();
    if (!Number.isSafeInteger(size) || size < 1 || size > TRANSFER_LIMIT) invalid();
    if (!Number.isSafeInteger(index) || index < 0 || index >= partCount(size)) invalid();
    let bytes: Uint8Array;
    try {
      bytes = decodeBase64Url(message.update, PART_BYTES);
    } catch {
      invalid();
    }
    if (bytes.length !== partLength(size, index)) invalid();

    let transfer = this.pending.get(message.transfer);
    if (!transfer) {
      let reserved = 0;
      for (const other of this.pending.values()) reserved += other.size;
      if (this.pending.size >= PENDING_TRANSFER_LIMIT || reserved + size > TRANSFER_LIMIT) {
        throw new Error('VELM_SYNC_PART_LIMIT');
      }
      const parts = partCount(size);
      transfer = {
        sender: message.sender,
        target: message.target,
        request: message.request,
        size,
        buffer: new Uint8Array(size),
        seen: new Uint8Array(parts),
        missing: parts,
        expiresAt: now + TRANSFER_EXPIRY_MS,
      };
      this.pending.set(message.transfer, transfer);
    }

    if (
      transfer.sender !== message.sender ||
      transfer.target !== message.target ||
      transfer.request !== message.request ||
      transfer.size !== size
    ) {
      this.pending.delete(message.transfer);
      invalid();
    }

    const offset = index * PART_BYTES;
    if (transfer.seen[index]) {
      if (!sameBytes(transfer.buffer.subarray(offset, offset + bytes.length), bytes)) {
        this.pending.delete(message.transfer);
        invalid();
      }
      return undefined;
    }
    transfer.buffer.set(bytes, offset);
    transfer.seen[index] = 1;
    transfer.missing -= 1;
    if (transfer.missing > 0) return undefined;
    this.pending.delete(message.transfer);
    return transfer.buffer;
  }

  /** Drops every pending transfer. */
  clear(): void {
    this.pending.clear();
  }
}
