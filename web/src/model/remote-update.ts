// Updates received from other devices: the trial merge that decides whether one may be applied, and
// the application itself under the sync origin.
import * as Y from 'yjs';
import { CHAPTER_CAPACITY, SCENE_CAPACITY, TITLE_LIMIT, WORK_ORIGINS, checkWorkCapacity, readWork, type WorkDocument, type WorkView } from './work';
import { encodeBase64Url } from '../shared/encoding';

/** Chapters and scenes of the work that merging an update would give. */
export interface TrialCounts {
  chapters: number;
  scenes: number;
}

/**
 * The literal trial: a fresh document holding the whole state and the update, read as a work.
 * Costs a full copy of the document; kept as the reference for the fast form below.
 */
export function trialMergeCopy(document: WorkDocument, update: Uint8Array): TrialCounts {
  const trial = new Y.Doc();
  try {
    Y.applyUpdate(trial, Y.encodeStateAsUpdate(document));
    Y.applyUpdate(trial, update);
    const work = readWork(trial);
    return { chapters: work.chapters.length, scenes: work.scenes.length };
  } finally {
    trial.destroy();
  }
}

type Parent = 'text' | 'other';

/**
 * True when every item of the update is text content (characters, formats, embeds) inside a text that
 * the document already holds, and every deletion removes only such content. The work's structure,
 * read by `readWork`, cannot change then: the trial gives the current counts.
 */
export function touchesOnlyTexts(document: WorkDocument, update: Uint8Array): boolean {
  let decoded: { structs: Array<Y.Item | Y.GC | Y.Skip>; ds: { clients: Map<number, Array<{ clock: number; len: number }>> } };
  try {
    decoded = Y.decodeUpdate(update) as typeof decoded;
  } catch {
    return false;
  }
  const store = document.store;
  const own = new Map<number, Y.Item[]>();
  for (const struct of decoded.structs) {
    if (!(struct instanceof Y.Item)) return false;
    let list = own.get(struct.id.client);
    if (!list) own.set(struct.id.client, (list = []));
    list.push(struct);
  }
  const known = new Map<Y.Item, Parent>();
  const inUpdate = (id: Y.ID): Y.Item | undefined => {
    const list = own.get(id.client);
    if (!list) return undefined;
    for (const item of list) if (id.clock >= item.id.clock && id.clock < item.id.clock + item.length) return item;
    return undefined;
  };
  const liveParent = (id: Y.ID): Parent => {
    if (id.clock >= Y.getState(store, id.client)) return 'other';
    const struct = Y.getItem(store, id);
    return struct instanceof Y.Item && struct.parent instanceof Y.Text && struct.parentSub === null ? 'text' : 'other';
  };
  const parentOf = (item: Y.Item, depth: number): Parent => {
    const seen = known.get(item);
    if (seen) return seen;
    if (depth > 10_000 || item.parentSub !== null) return 'other';
    const content = item.content;
    if (!(content instanceof Y.ContentString || content instanceof Y.ContentFormat || content instanceof Y.ContentEmbed || content instanceof Y.ContentDeleted)) {
      return 'other';
    }
    let result: Parent = 'other';
    const parent = item.parent as unknown;
    if (parent instanceof Y.ID) {
      const holder = parent.clock < Y.getState(store, parent.client) ? Y.getItem(store, parent) : undefined;
      result = holder instanceof Y.Item && holder.content instanceof Y.ContentType && holder.content.type instanceof Y.Text ? 'text' : 'other';
    } else if (parent === null) {
      const anchor = item.origin ?? item.rightOrigin;
      if (anchor) {
        const sibling = inUpdate(anchor);
        result = sibling ? parentOf(sibling, depth + 1) : liveParent(anchor);
      }
    }
    known.set(item, result);
    return result;
  };
  for (const list of own.values()) for (const item of list) if (parentOf(item, 0) !== 'text') return false;

  // A keystroke's update carries the sender's whole delete set: most ranges are deleted here already and
  // change nothing, whatever they held. Ranges come in clock order, so one walk along the client's
  // structs serves them all; ranges out of order leave the decision to the full trial.
  for (const [client, ranges] of decoded.ds.clients) {
    const state = Y.getState(store, client);
    const structs = (store.clients.get(client) ?? []) as Array<Y.Item | Y.GC>;
    let index = 0;
    let previousEnd = 0;
    for (const { clock, len } of ranges) {
      const end = clock + len;
      if (clock < previousEnd) return false;
      previousEnd = end;
      while (index < structs.length && structs[index].id.clock + structs[index].length <= clock) index += 1;
      for (let at = index; at < structs.length && structs[at].id.clock < end; at += 1) {
        const struct = structs[at];
        if (struct.deleted) continue;
        if (!(struct instanceof Y.Item) || !(struct.parent instanceof Y.Text) || struct.parentSub !== null) return false;
      }
      for (let at = Math.max(clock, state); at < end; ) {
        const item = inUpdate(Y.createID(client, at));
        if (!item) return false;
        at = item.id.clock + item.length;
      }
    }
  }
  return true;
}

/**
 * Checks that merging `update` leaves a work with at least one scene and within capacity; fails with
 * `VELM_INVALID_REMOTE_WORK`, `VELM_WORK_CAPACITY` or the read model's error. Updates that only edit
 * texts are judged from the current view without copying the document.
 */
export function checkRemoteUpdate(document: WorkDocument, current: WorkView, update: Uint8Array): void {
  const counts = touchesOnlyTexts(document, update)
    ? { chapters: current.chapters.length, scenes: current.scenes.length }
    : trialMergeCopy(document, update);
  if (counts.scenes === 0) throw new Error('VELM_INVALID_REMOTE_WORK');
  checkWorkCapacity(current, counts);
}

/** Applies an update received from another device; the Writer journals it like any change. */
export function applyRemoteUpdate(document: WorkDocument, update: Uint8Array): void {
  Y.applyUpdate(document, update, WORK_ORIGINS.sync);
}

/** What a joined work brings: its title and its whole state as one seeding update. */
export interface ReceivedWork {
  title: string;
  bootstrap: string;
}

/**
 * Checks a whole work received from a holder: readable, a title that is not blank and at most 160
 * units, at least one scene, within capacity. Fails with `VELM_INVALID_REMOTE_WORK`,
 * `VELM_WORK_CAPACITY` or the read model's error.
 */
export function checkReceivedWork(update: Uint8Array): ReceivedWork {
  const document = new Y.Doc();
  try {
    Y.applyUpdate(document, update);
    const work = readWork(document);
    if (work.title.trim() === '' || work.title.length > TITLE_LIMIT || work.scenes.length === 0) {
      throw new Error('VELM_INVALID_REMOTE_WORK');
    }
    // Capacity counted from an empty work.
    if (work.chapters.length > CHAPTER_CAPACITY || work.scenes.length > SCENE_CAPACITY) throw new Error('VELM_WORK_CAPACITY');
    return { title: work.title, bootstrap: encodeBase64Url(Y.encodeStateAsUpdate(document)) };
  } finally {
    document.destroy();
  }
}
