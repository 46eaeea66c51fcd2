import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { initializeWork, readWork, workMapOf, SCENE_CAPACITY } from './work';
import { SAVE_BEFORE_VERSION, type ArchiveData, type VersionKind, type VersionRecord } from './journal';
import {
  AUTOMATIC_VERSION_INTERVAL,
  HISTORY_UNAVAILABLE,
  MANUSCRIPT_CLOSED,
  SAVE_DELAY,
  SCENE_UNAVAILABLE,
  Writer,
  setVersionVerifier,
  type WriterJournal,
} from './writer';
import { versionReview } from './signed/publication';
import type { ProposedEdit } from './proposed-edits';

/// An in-memory journal whose appends and version reads a test can hold or refuse.
class MemoryJournal implements WriterJournal {
  records: Uint8Array[] = [];
  marks: VersionRecord[] = [];
  appends = 0;
  refuse = false;
  closed = false;
  replays = 0;
  private appendGate: Promise<void> | undefined;
  private replayGate: Promise<void> | undefined;

  async load(upTo?: number) {
    return this.records.slice(0, upTo ?? this.records.length);
  }

  async append(bytes: Uint8Array) {
    this.appends += 1;
    if (this.appendGate) await this.appendGate;
    if (this.refuse) throw new Error('disk full');
    this.records.push(bytes.slice());
  }

  close() {
    this.closed = true;
  }

  history = {
    list: async () => [...this.marks].reverse(),
    mark: async (kind: VersionKind, label: string) => {
      if (this.records.length === 0) throw new Error(SAVE_BEFORE_VERSION);
      const record: VersionRecord = { id: crypto.randomUUID(), head: this.records.length, createdAt: Date.now(), kind, label };
      this.marks.push(record);
      return record;
    },
    replay: async (versionId: string) => {
      this.replays += 1;
      if (this.replayGate) await this.replayGate;
      const mark = this.marks.find((record) => record.id === versionId);
      if (!mark) throw new Error('Local version not found or unsupported.');
      return this.records.slice(0, mark.head);
    },
  };

  archive = {
    read: async (): Promise<ArchiveData> => {
      if (this.replayGate) await this.replayGate;
      return { updates: this.records.map((bytes, i) => ({ head: i + 1, bytes })), versions: [...this.marks] };
    },
  };

  holdAppends() {
    return this.hold((gate) => (this.appendGate = gate), () => (this.appendGate = undefined));
  }

  holdReads() {
    return this.hold((gate) => (this.replayGate = gate), () => (this.replayGate = undefined));
  }

  private hold(set: (gate: Promise<void>) => void, clear: () => void) {
    let release!: () => void;
    set(new Promise<void>((resolve) => (release = resolve)));
    return () => {
      clear();
      release();
    };
  }

  /// The document as a fresh reader of the journal sees it.
  replayed() {
    const doc = new Y.Doc();
    for (const record of this.records) Y.applyUpdate(doc, record);
    return doc;
  }
}

const initialize = (doc: Y.Doc) => initializeWork(doc, 'Roman', 'Chapitre I', 'Première scène');

async function openWriter(journal = new MemoryJournal()) {
  const writer = await Writer.open(journal, initialize);
  return { writer, journal, text: () => writer.work.scenes[0].text };
}

function type(text: Y.Text, characters: string) {
  for (const character of characters) text.insert(text.length, character);
}

/// Writes `content` into the first scene and saves, so a version can be taken of it.
async function saved(writer: Writer, content: string) {
  type(writer.work.scenes[0].text, content);
  await writer.flush();
}

/// Adds a scene whose text is `content` and returns its id.
function addScene(writer: Writer, content: string, trashed = false) {
  const scenes = workMapOf(writer.doc).get('scenes') as Y.Array<Y.Map<unknown>>;
  const scene = new Y.Map<unknown>();
  const id = crypto.randomUUID();
  writer.doc.transact(() => {
    scene.set('id', id);
    scene.set('chapter', 'Chapitre I');
    scene.set('title', 'Autre');
    scene.set('trashed', trashed);
    scene.set('text', new Y.Text(content));
    scene.set('position', 1024 * scenes.length);
    scenes.push([scene]);
  }, 'structure');
  return id;
}

function sceneText(writer: Writer, id: string) {
  return writer.work.scenes.find((scene) => scene.id === id)!.text.toString();
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('opening', () => {
  it('initializes only an empty journal and saves the new work before answering', async () => {
    const { writer, journal } = await openWriter();
    expect(journal.records).toHaveLength(1);
    expect(writer.state).toBe('saved');
    expect(writer.versions.map((version) => version.kind)).toEqual(['opening']);
    writer.close();

    const init = vi.fn(initialize);
    const again = await Writer.open(journal, init);
    expect(init).not.toHaveBeenCalled();
    // Replayed updates are not queued again.
    expect(again.changeId).toBe(0);
    expect(journal.records).toHaveLength(1);
    expect(again.work.title).toBe('Roman');
    expect(again.versions).toHaveLength(1);
    again.close();
  });

  it.each([
    ['an unreadable stored work', (journal: MemoryJournal) => journal.records.push(unreadableWork())],
    ['a journal refusing the first save', (journal: MemoryJournal) => (journal.refuse = true)],
  ])('fails and closes its journal on %s', async (_, prepare) => {
    const journal = new MemoryJournal();
    prepare(journal);
    await expect(Writer.open(journal, initialize)).rejects.toThrow();
    expect(journal.closed).toBe(true);
  });

  it('fails and closes its journal when the initializer refuses', async () => {
    const journal = new MemoryJournal();
    await expect(
      Writer.open(journal, () => {
        throw new Error('VELM_WORK_JOURNAL_MISSING');
      }),
    ).rejects.toThrow('VELM_WORK_JOURNAL_MISSING');
    expect(journal.closed).toBe(true);
  });

  it('keeps a failed version load in versionError without failing the opening', async () => {
    const journal = new MemoryJournal();
    journal.history.list = async () => {
      throw new Error('Local version not found or unsupported.');
    };
    const { writer } = await openWriter(journal);
    expect(writer.versionError).toEqual(new Error('Local version not found or unsupported.'));
    expect(writer.state).toBe('saved');
    writer.close();
  });
});

function unreadableWork() {
  const doc = new Y.Doc();
  doc.getMap('work').set('version', 2);
  return Y.encodeStateAsUpdate(doc);
}

describe('save loop', () => {
  it('merges ten keystrokes made within the delay into one record', async () => {
    const { writer, journal, text } = await openWriter();
    const states: string[] = [];
    writer.subscribe(() => states.push(writer.state));
    const revision = writer.changeId;
    type(text(), 'abcdefghij');
    expect(writer.state).toBe('pending');
    expect(writer.changeId).toBe(revision + 10);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY - 1);
    expect(journal.records).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(journal.records).toHaveLength(2);
    expect(writer.state).toBe('saved');
    expect(states.filter((state) => state === 'pending')).toHaveLength(10);
    expect(states.at(-1)).toBe('saved');
    expect(readWork(journal.replayed()).scenes[0].text.toString()).toBe('abcdefghij');
    writer.close();
  });

  it('saves 120 ms after the first queued change, however steadily the author types', async () => {
    const { writer, journal, text } = await openWriter();
    const start = Date.now();
    const saves: number[] = [];
    writer.subscribe(() => {
      if (writer.state === 'saved') saves.push(Date.now() - start);
    });
    // One key every 50 ms for 2 s: a timer restarted at each key would never fire.
    for (let elapsed = 0; elapsed < 2000; elapsed += 50) {
      type(text(), 'a');
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(saves[0]).toBeGreaterThanOrEqual(SAVE_DELAY);
    expect(saves[0]).toBeLessThanOrEqual(2 * SAVE_DELAY);
    const gaps = saves.slice(1).map((at, index) => at - saves[index]);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(2 * SAVE_DELAY);
    expect(journal.records.length).toBeGreaterThan(10);
    writer.close();
  });

  it('writes a keystroke made during an append as a second record of the same save', async () => {
    const { writer, journal, text } = await openWriter();
    type(text(), 'abc');
    const release = journal.holdAppends();
    const flushing = writer.flush();
    type(text(), 'd');
    release();
    await flushing;
    expect(journal.records).toHaveLength(3);
    expect(writer.state).toBe('saved');
    expect(readWork(journal.replayed()).scenes[0].text.toString()).toBe('abcd');
    // The timer armed by the keystroke finds nothing left to write.
    await vi.advanceTimersByTimeAsync(SAVE_DELAY);
    expect(journal.records).toHaveLength(3);
    writer.close();
  });

  it('lets a second flush wait for the running save instead of writing twice', async () => {
    const { writer, journal, text } = await openWriter();
    type(text(), 'ab');
    const release = journal.holdAppends();
    const first = writer.flush();
    const second = writer.flush();
    release();
    await Promise.all([first, second]);
    expect(journal.appends).toBe(2);
    expect(journal.records).toHaveLength(2);
    writer.close();
  });

  it('stops saving by itself after a failure and writes everything at the next flush', async () => {
    const { writer, journal, text } = await openWriter();
    journal.refuse = true;
    type(text(), 'ab');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY);
    expect(writer.state).toBe('failed');
    expect(writer.error).toEqual(new Error('disk full'));
    const attempts = journal.appends;
    type(text(), 'cd');
    expect(writer.state).toBe('failed');
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(journal.appends).toBe(attempts);

    journal.refuse = false;
    await writer.flush();
    expect(writer.state).toBe('saved');
    expect(writer.error).toBeUndefined();
    expect(journal.records).toHaveLength(2);
    expect(readWork(journal.replayed()).scenes[0].text.toString()).toBe('abcd');
    writer.close();
  });

  it('does not arm the timer of a keystroke made during an append that then fails', async () => {
    const { writer, journal, text } = await openWriter();
    type(text(), 'a');
    const release = journal.holdAppends();
    journal.refuse = true;
    const flushing = writer.flush();
    type(text(), 'b');
    release();
    await flushing;
    expect(writer.state).toBe('failed');
    expect(vi.getTimerCount()).toBe(0);
    writer.close();
  });

  it('saves nothing queued once closed', async () => {
    const { writer, journal, text } = await openWriter();
    const heard = vi.fn();
    writer.subscribe(heard);
    type(text(), 'lost');
    writer.close();
    await vi.advanceTimersByTimeAsync(SAVE_DELAY * 2);
    await writer.flush();
    expect(journal.records).toHaveLength(1);
    expect(journal.closed).toBe(true);
    expect(writer.doc.isDestroyed).toBe(true);
    expect(heard).toHaveBeenCalledTimes(4);
  });

  it('removes a listener with the function subscribe returns and survives a faulty one', async () => {
    const { writer, text } = await openWriter();
    const kept = vi.fn();
    const dropped = vi.fn();
    writer.subscribe(() => {
      throw new Error('render failed');
    });
    writer.subscribe(kept);
    writer.subscribe(dropped)();
    type(text(), 'x');
    await writer.flush();
    expect(kept).toHaveBeenCalledTimes(2);
    expect(dropped).not.toHaveBeenCalled();
    expect(writer.state).toBe('saved');
    writer.close();
  });
});

describe('automatic versions', () => {
  it.each([
    [AUTOMATIC_VERSION_INTERVAL - SAVE_DELAY - 1, ['opening'], 1],
    [AUTOMATIC_VERSION_INTERVAL - SAVE_DELAY, ['automatic', 'opening'], 2],
  ])('a keystroke %i ms after opening leads to versions %j, the newest at head %i', async (wait, kinds, head) => {
    const { writer, journal, text } = await openWriter();
    await vi.advanceTimersByTimeAsync(wait);
    type(text(), 'a');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY);
    await writer.settle();
    expect(writer.versions.map((version) => version.kind)).toEqual(kinds);
    expect(writer.versions[0].head).toBe(head);
    expect(journal.records).toHaveLength(2);
    writer.close();
  });

  it('counts from the opening, not from an older version of the journal', async () => {
    const first = await openWriter();
    first.writer.close();
    await vi.advanceTimersByTimeAsync(AUTOMATIC_VERSION_INTERVAL * 3);
    const { writer, journal, text } = await openWriter(first.journal);
    type(text(), 'a');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY);
    await writer.settle();
    expect(journal.marks.map((mark) => mark.kind)).toEqual(['opening']);
    writer.close();
  });

  it('records none after a save that wrote nothing, and counts from the last version', async () => {
    const { writer, journal, text } = await openWriter();
    await vi.advanceTimersByTimeAsync(AUTOMATIC_VERSION_INTERVAL);
    await writer.flush();
    await writer.settle();
    expect(journal.marks).toHaveLength(1);
    await writer.checkpoint('manual', 'Avant la fin');
    type(text(), 'a');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY);
    await writer.settle();
    expect(journal.marks.map((mark) => mark.kind)).toEqual(['opening', 'manual']);
    writer.close();
  });

  it('reports a failed automatic version through versionError and keeps the save state', async () => {
    const { writer, journal, text } = await openWriter();
    journal.history.mark = async () => {
      throw new Error('quota');
    };
    const heard = vi.fn();
    writer.subscribe(heard);
    await vi.advanceTimersByTimeAsync(AUTOMATIC_VERSION_INTERVAL);
    type(text(), 'a');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY);
    await writer.settle();
    expect(writer.versionError).toEqual(new Error('quota'));
    expect(writer.state).toBe('saved');
    expect(heard.mock.calls.length).toBeGreaterThanOrEqual(3);
    writer.close();
  });
});

describe('queues', () => {
  it('runs operations one at a time and a failed one does not block the next', async () => {
    const { writer } = await openWriter();
    const order: string[] = [];
    let release!: () => void;
    const first = writer.operation(async () => {
      order.push('first start');
      await new Promise<void>((resolve) => (release = resolve));
      order.push('first end');
      throw new Error('first failed');
    });
    const second = writer.operation(() => order.push('second'));
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['first start']);
    release();
    await expect(first).rejects.toThrow('first failed');
    await second;
    expect(order).toEqual(['first start', 'first end', 'second']);
    writer.close();
  });

  it('refuses operations and versions once closed', async () => {
    const { writer } = await openWriter();
    writer.close();
    await expect(writer.operation(() => 1)).rejects.toThrow(MANUSCRIPT_CLOSED);
    await expect(writer.checkpoint('manual')).rejects.toThrow(HISTORY_UNAVAILABLE);
    await expect(writer.readVersion('x', () => 1)).rejects.toThrow(HISTORY_UNAVAILABLE);
  });

  it('refuses versions on a journal without history', async () => {
    const journal = new MemoryJournal();
    const bare: WriterJournal = { load: (u) => journal.load(u), append: (b) => journal.append(b), close: () => journal.close() };
    const writer = await Writer.open(bare, initialize);
    expect(writer.versions).toEqual([]);
    await expect(writer.checkpoint('manual')).rejects.toThrow(HISTORY_UNAVAILABLE);
    await expect(writer.archiveData()).rejects.toThrow('VELM_ARCHIVE_UNAVAILABLE');
    writer.close();
  });

  it('fails a version with the save error while the journal refuses', async () => {
    const { writer, journal, text } = await openWriter();
    journal.refuse = true;
    type(text(), 'a');
    await expect(writer.checkpoint('manual', 'x')).rejects.toThrow('disk full');
    journal.refuse = false;
    const record = await writer.checkpoint('manual', 'x');
    expect(writer.versions[0]).toBe(record);
    expect(record.head).toBe(2);
    writer.close();
  });

  it('settles the operations, then the versions, then the queue', async () => {
    const { writer, journal, text } = await openWriter();
    const done = writer.operation(async () => {
      await writer.checkpoint('manual', 'un');
      type(text(), 'z');
    });
    await writer.settle();
    await done;
    expect(writer.state).toBe('saved');
    expect(journal.records).toHaveLength(2);
    expect(journal.marks.map((mark) => mark.label)).toEqual(['', 'un']);
    writer.close();
  });
});

describe('the work view', () => {
  it('stays one frozen view while only texts change, and is read again after any other change', async () => {
    const { writer, text } = await openWriter();
    const first = writer.work;
    expect(Object.isFrozen(first) && Object.isFrozen(first.scenes) && Object.isFrozen(first.scenes[0])).toBe(true);
    const revision = writer.changeId;
    type(text(), 'frappe');
    expect(writer.changeId).toBeGreaterThan(revision);
    expect(writer.work).toBe(first);
    expect(writer.work.scenes[0].text.toString()).toBe('frappe');

    const cases: Array<[string, () => void, (view: typeof first) => unknown]> = [
      ['a new scene', () => addScene(writer, 'autre'), (view) => view.scenes.length],
      ['a title', () => workMapOf(writer.doc).set('title', 'Autre titre'), (view) => view.title],
      [
        'a trashed scene',
        () => (workMapOf(writer.doc).get('scenes') as Y.Array<Y.Map<unknown>>).get(0).set('trashed', true),
        (view) => view.scenes.map((scene) => scene.trashed),
      ],
    ];
    for (const [name, change, seen] of cases) {
      const before = writer.work;
      change();
      const after = writer.work;
      expect(after, name).not.toBe(before);
      expect(seen(after), name).toEqual(seen(readWork(writer.doc)));
      expect(writer.work, name).toBe(after);
    }
    writer.close();
  });
});

describe('words and undo', () => {
  it('recounts only a text that a transaction changed', async () => {
    const { writer, text } = await openWriter();
    const id = addScene(writer, 'deux mots');
    const other = writer.work.scenes.find((scene) => scene.id === id)!.text;
    type(text(), 'un');
    expect(writer.words(text())).toBe(1);
    expect(writer.words(other)).toBe(2);
    type(text(), ' de plus');
    expect(writer.words(text())).toBe(3);
    expect(writer.words(other)).toBe(2);
    writer.close();
  });

  it('never counts again a text that no transaction changed', async () => {
    const { writer, text } = await openWriter();
    const id = addScene(writer, 'deux mots');
    const other = writer.work.scenes.find((scene) => scene.id === id)!.text;
    const reads = vi.spyOn(other as { toString(): string }, 'toString');
    expect(writer.words(other)).toBe(2);
    for (const character of 'une phrase tapée') {
      type(text(), character);
      writer.words(text());
      expect(writer.words(other)).toBe(2);
    }
    expect(reads).toHaveBeenCalledTimes(1);
    writer.close();
  });

  it('gives one undo manager per text that groups quick typing into one step', async () => {
    const { writer, text } = await openWriter();
    const manager = writer.undoFor(text());
    expect(writer.undoFor(text())).toBe(manager);
    type(text(), 'ab');
    manager.stopCapturing();
    type(text(), 'cd');
    manager.undo();
    expect(text().toString()).toBe('ab');
    manager.undo();
    expect(text().toString()).toBe('');
    writer.close();
    expect(manager.undoStack).toHaveLength(0);
  });
});

describe('versions and restores', () => {
  it('reads a version on a document of its own', async () => {
    const { writer, text } = await openWriter();
    await saved(writer, 'avant');
    const version = await writer.checkpoint('manual');
    type(text(), ' après');
    const seen = await writer.readVersion(version.id, (view, doc) => {
      expect(doc).not.toBe(writer.doc);
      return view.scenes[0].text.toString();
    });
    expect(seen).toBe('avant');
    const reading = await writer.versionReading(version.id);
    expect(reading.snapshot.scenes[0]).toMatchObject({ text: 'avant' });
    expect(reading).toMatchObject({
      contributions: { entries: [], invalid: 0, omitted: 0 },
      publication: { entries: [], reviewers: [], invalid: 0, omitted: 0 },
    });
    writer.close();
  });

  it('reads null for signed statements whose verification fails, the snapshot still given', async () => {
    const { writer } = await openWriter();
    setVersionVerifier('publication', () => Promise.reject(new Error('VELM_EXPORT_LIMIT')));
    try {
      const reading = await writer.versionReading(writer.versions[0].id);
      expect(reading.publication).toBeNull();
      expect(reading.contributions).toMatchObject({ entries: [] });
      expect(reading.snapshot.scenes).toHaveLength(1);
    } finally {
      setVersionVerifier('publication', versionReview);
    }
    writer.close();
  });

  it('aborts a version read when the Writer closes', async () => {
    const { writer, journal } = await openWriter();
    const release = journal.holdReads();
    const reading = writer.readVersion(writer.versions[0].id, () => 'read');
    writer.close();
    release();
    await expect(reading).rejects.toThrow();
  });

  it('restores a scene as one undo step after a safety version', async () => {
    const { writer, journal, text } = await openWriter();
    await saved(writer, 'premier jet');
    const version = await writer.checkpoint('manual');
    const manager = writer.undoFor(text());
    type(text(), ' et la suite');
    const id = writer.work.scenes[0].id;
    await writer.restoreVersion(version.id, id, writer.changeId);
    expect(text().toString()).toBe('premier jet');
    expect(journal.marks.at(-1)!.kind).toBe('before-restore');
    expect(writer.state).toBe('saved');
    manager.undo();
    expect(text().toString()).toBe('premier jet et la suite');
    writer.close();
  });

  it('restores the outline and the whole work', async () => {
    const { writer, text } = await openWriter();
    await saved(writer, 'texte');
    const version = await writer.checkpoint('manual');
    const added = addScene(writer, 'neuve');
    workMapOf(writer.doc).set('title', 'Autre titre');
    type(text(), ' modifié');
    await writer.restoreOutlineVersion(version.id, writer.changeId);
    expect(writer.work.title).toBe('Roman');
    expect(writer.work.scenes.find((scene) => scene.id === added)!.trashed).toBe(true);
    expect(text().toString()).toBe('texte modifié');
    await writer.restoreWorkVersion(version.id);
    expect(text().toString()).toBe('texte');
    expect(writer.versions.slice(0, 2).map((v) => v.kind)).toEqual(['before-restore', 'before-restore']);
    writer.close();
  });

  it('undoes a whole-work restore alone, keeping what the author typed before it', async () => {
    const { writer, text } = await openWriter();
    await saved(writer, 'texte');
    const version = await writer.checkpoint('manual');
    const manager = writer.undoFor(text());
    type(text(), ' tapé');
    await writer.restoreWorkVersion(version.id, writer.changeId);
    expect(text().toString()).toBe('texte');
    manager.undo();
    expect(text().toString()).toBe('texte tapé');
    manager.undo();
    expect(text().toString()).toBe('texte');
    writer.close();
  });

  it('fails a restore with a stale revision before reading the version', async () => {
    const { writer, journal, text } = await openWriter();
    const seen = writer.changeId;
    type(text(), 'a');
    await expect(writer.restoreWorkVersion(writer.versions[0].id, seen)).rejects.toThrow('VELM_CHANGED_DURING_RESTORE');
    expect(journal.replays).toBe(0);
    writer.close();
  });

  it('fails a restore when the work changes during the read and records no version', async () => {
    const { writer, journal, text } = await openWriter();
    await saved(writer, 'a');
    const versions = journal.marks.length;
    const release = journal.holdReads();
    const restoring = writer.restoreWorkVersion(writer.versions[0].id, writer.changeId);
    await vi.advanceTimersByTimeAsync(0);
    type(text(), 'b');
    release();
    await expect(restoring).rejects.toThrow('VELM_CHANGED_DURING_RESTORE');
    expect(journal.marks).toHaveLength(versions);
    expect(text().toString()).toBe('ab');
    writer.close();
  });

  it('refuses to restore a scene missing from the version or in the trash now', async () => {
    const { writer } = await openWriter();
    const version = writer.versions[0];
    const first = writer.work.scenes[0].id;
    const added = addScene(writer, 'neuve');
    await expect(writer.restoreVersion(version.id, added)).rejects.toThrow(SCENE_UNAVAILABLE);
    const scenes = workMapOf(writer.doc).get('scenes') as Y.Array<Y.Map<unknown>>;
    scenes.get(0).set('trashed', true);
    await expect(writer.restoreVersion(version.id, first)).rejects.toThrow(SCENE_UNAVAILABLE);
    expect(writer.versions).toHaveLength(1);
    writer.close();
  });

  it('refuses a work restore above the chapter capacity', async () => {
    const { writer } = await openWriter();
    const chapters = workMapOf(writer.doc).get('chapters') as Y.Array<string>;
    chapters.push(Array.from({ length: 2000 }, (_, i) => `Chapitre ${i + 2}`));
    await writer.flush();
    const big = await writer.checkpoint('manual');
    chapters.delete(1, 1000);
    // 1001 chapters now: the version's 2001 would grow the work past 2000.
    await expect(writer.restoreOutlineVersion(big.id)).rejects.toThrow('VELM_WORK_CAPACITY');
    writer.close();
  });
});

describe('replacements and proposed edits', () => {
  const edit = (sceneId: string, from: number, to: number, text: string, replacement: string): ProposedEdit => ({
    sceneId,
    from,
    to,
    text,
    replacement,
  });

  it('applies edits of several scenes in one transaction, one undo step each, after a manual version', async () => {
    const { writer, journal, text } = await openWriter();
    await saved(writer, 'Le chat dort. Le chat mange.');
    const other = addScene(writer, 'Un chat.');
    const manager = writer.undoFor(text());
    await writer.flush();
    const updates = vi.fn();
    writer.doc.on('update', updates);
    const id = writer.work.scenes[0].id;
    const result = await writer.applyProposedEdits(
      [edit(id, 3, 7, 'chat', 'chien'), edit(other, 3, 7, 'chat', 'loup'), edit(id, 17, 21, 'chat', 'chien'), edit(id, 28, 28, '', ' Fin.')],
      writer.changeId,
      'Proposition',
    );
    expect(result).toEqual({ count: 4, saved: true });
    expect(updates).toHaveBeenCalledTimes(1);
    expect(text().toString()).toBe('Le chien dort. Le chien mange. Fin.');
    expect(sceneText(writer, other)).toBe('Un loup.');
    expect(journal.marks.at(-1)).toMatchObject({ kind: 'manual', label: 'Proposition' });
    manager.undo();
    expect(text().toString()).toBe('Le chat dort. Le chat mange.');
    writer.close();
  });

  it('undoes applied edits alone, keeping what the author typed before them', async () => {
    const { writer, text } = await openWriter();
    await saved(writer, 'Le chat dort.');
    const manager = writer.undoFor(text());
    type(text(), ' Il rêve.');
    const id = writer.work.scenes[0].id;
    await writer.applyProposedEdits([edit(id, 3, 7, 'chat', 'chien')], writer.changeId, 'Proposition');
    expect(text().toString()).toBe('Le chien dort. Il rêve.');
    manager.undo();
    expect(text().toString()).toBe('Le chat dort. Il rêve.');
    manager.undo();
    expect(text().toString()).toBe('Le chat dort.');
    writer.close();
  });

  it('undoes a replacement as its own step, keeping what was typed just before', async () => {
    const { writer, text } = await openWriter();
    await saved(writer, 'a-b-a');
    const manager = writer.undoFor(text());
    // Typed within the undo manager's grouping delay of the replacement.
    text().insert(5, '!');
    const id = writer.work.scenes[0].id;
    const matches = [
      { sceneId: id, from: 0, to: 1, text: 'a' },
      { sceneId: id, from: 4, to: 5, text: 'a' },
    ];
    expect(await writer.replaceMatches(matches, 'é', writer.changeId, 'Avant remplacement')).toEqual({ count: 2, saved: true });
    expect(text().toString()).toBe('é-b-é!');
    manager.undo();
    expect(text().toString()).toBe('a-b-a!');
    manager.redo();
    expect(text().toString()).toBe('é-b-é!');
    writer.close();
  });

  it('replaces every match with the same text', async () => {
    const { writer, text } = await openWriter();
    await saved(writer, 'a-b-a');
    const id = writer.work.scenes[0].id;
    const matches = [
      { sceneId: id, from: 0, to: 1, text: 'a' },
      { sceneId: id, from: 4, to: 5, text: 'a' },
    ];
    expect(await writer.replaceMatches(matches, 'é', writer.changeId, 'Remplacer')).toEqual({ count: 2, saved: true });
    expect(text().toString()).toBe('é-b-é');
    writer.close();
  });

  it('answers 0 and records no version when nothing changes', async () => {
    const { writer, journal } = await openWriter();
    await saved(writer, 'même');
    const id = writer.work.scenes[0].id;
    const before = journal.marks.length;
    const revision = writer.changeId;
    const result = await writer.replaceMatches([{ sceneId: id, from: 0, to: 4, text: 'même' }], 'même', revision);
    expect(result).toEqual({ count: 0, saved: true });
    expect(journal.marks).toHaveLength(before);
    expect(writer.changeId).toBe(revision);
    writer.close();
  });

  // Texts: combining e + U+0301; a surrogate pair; a family emoji joined by ZWJ; CR LF.
  const refused: Array<[string, string, (id: string) => ProposedEdit[]]> = [
    ['an insertion point followed by an edit at it', 'abcdefgh', (id) => [edit(id, 4, 4, '', 'x'), edit(id, 4, 6, 'ef', 'y')]],
    ['edits in descending order', 'abcdefgh', (id) => [edit(id, 4, 5, 'e', 'x'), edit(id, 1, 2, 'b', 'y')]],
    ['overlapping ranges', 'abcdefgh', (id) => [edit(id, 1, 4, 'bcd', 'x'), edit(id, 3, 5, 'de', 'y')]],
    ['a text that differs from the seen one', 'abcdefgh', (id) => [edit(id, 0, 2, 'ax', 'y')]],
    ['a range beyond the text', 'abc', (id) => [edit(id, 2, 4, 'c', 'y')]],
    ['an offset between two surrogate halves', 'a\u{1F600}b', (id) => [edit(id, 2, 3, '\uDE00', 'x')]],
    ['an offset inside a combining sequence', 'cafe\u0301 noir', (id) => [edit(id, 0, 4, 'cafe', 'the')]],
    ['an offset inside a ZWJ emoji', 'x\u{1F468}\u200D\u{1F469}\u200D\u{1F467}y', (id) => [edit(id, 1, 3, '\u{1F468}', 'o')]],
    ['an offset between CR and LF', 'ab\r\ncd', (id) => [edit(id, 3, 3, '', 'x')]],
    ['a non-integer offset', 'abc', (id) => [edit(id, 0.5, 1, 'a', 'x')]],
    ['a replacement with a lone surrogate half', 'abc', (id) => [edit(id, 0, 1, 'a', '\uD800')]],
    ['an unknown scene', 'abc', () => [edit('nope', 0, 1, 'a', 'x')]],
  ];

  it.each(refused)('refuses the whole set for %s and changes nothing', async (_, content, build) => {
    const { writer, journal, text } = await openWriter();
    await saved(writer, content);
    const before = journal.marks.length;
    const revision = writer.changeId;
    const edits = [edit(writer.work.scenes[0].id, 0, 0, '', 'début '), ...build(writer.work.scenes[0].id)];
    await expect(writer.applyProposedEdits(edits, revision, 'x')).rejects.toThrow('VELM_INVALID_REPLACEMENT');
    expect(text().toString()).toBe(content);
    expect(writer.changeId).toBe(revision);
    expect(journal.marks).toHaveLength(before);
    writer.close();
  });

  it('accepts ranges on grapheme boundaries around emoji, combining marks and CR LF', async () => {
    const { writer, text } = await openWriter();
    const content = 'cafe\u0301 \u{1F468}\u200D\u{1F469}\u200D\u{1F467}\r\nfin';
    await saved(writer, content);
    const id = writer.work.scenes[0].id;
    const emoji = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}';
    const result = await writer.applyProposedEdits(
      [edit(id, 0, 5, 'cafe\u0301', 'thé'), edit(id, 6, 6 + emoji.length, emoji, '!'), edit(id, 6 + emoji.length + 2, content.length, 'fin', 'end')],
      writer.changeId,
      '',
    );
    expect(result.count).toBe(3);
    expect(text().toString()).toBe('thé !\r\nend');
    writer.close();
  });

  it('refuses an edit on a scene in the trash', async () => {
    const { writer } = await openWriter();
    const id = addScene(writer, 'abc', true);
    await expect(writer.applyProposedEdits([edit(id, 0, 1, 'a', 'x')], writer.changeId, '')).rejects.toThrow(
      'VELM_INVALID_REPLACEMENT',
    );
    writer.close();
  });

  it.each([
    ['more than 5000 matches', () => Array.from({ length: 5001 }, () => ({ sceneId: 's', from: 0, to: 1, text: 'a' })), 'x', 0],
    ['a replacement over 1000 units', () => [], 'x'.repeat(1001), 0],
    ['an empty range', () => [{ sceneId: 's', from: 1, to: 1, text: '' }], 'x', 0],
    ['a revision that is not an integer', () => [], 'x', 1.5],
    ['a match that is not an object', () => [null], 'x', 0],
  ])('refuses a replacement with %s before queueing', async (_, matches, replacement, revision) => {
    const { writer } = await openWriter();
    const queued = vi.spyOn(writer, 'operation');
    await expect(writer.replaceMatches(matches() as never, replacement, revision)).rejects.toThrow('VELM_INVALID_REPLACEMENT');
    expect(queued).not.toHaveBeenCalled();
    writer.close();
  });

  it.each([
    ['a label over 160 units', [], 'x'.repeat(161)],
    ['a replacement over 64,000 units', [{ sceneId: 's', from: 0, to: 0, text: '', replacement: 'x'.repeat(64_001) }], ''],
    [
      'replacements over 8,388,608 units in all',
      Array.from({ length: 132 }, () => ({ sceneId: 's', from: 0, to: 0, text: '', replacement: 'x'.repeat(64_000) })),
      '',
    ],
    ['more than 5000 edits', Array.from({ length: 5001 }, () => ({ sceneId: 's', from: 0, to: 0, text: '', replacement: '' })), ''],
  ])('refuses proposed edits with %s', async (_, edits, label) => {
    const { writer } = await openWriter();
    await expect(writer.applyProposedEdits(edits as ProposedEdit[], writer.changeId, label)).rejects.toThrow(
      'VELM_INVALID_REPLACEMENT',
    );
    writer.close();
  });

  it('copies the edits before queueing', async () => {
    const { writer, text } = await openWriter();
    await saved(writer, 'abc');
    const edits = [edit(writer.work.scenes[0].id, 0, 1, 'a', 'x')];
    const applying = writer.applyProposedEdits(edits, writer.changeId, '');
    edits[0].replacement = 'changed';
    await applying;
    expect(text().toString()).toBe('xbc');
    writer.close();
  });

  it('refuses a result above 8,388,608 units', async () => {
    const { writer } = await openWriter();
    const big = addScene(writer, 'x'.repeat(8_388_608 - 64_000 - 100));
    await writer.flush();
    const edits = [edit(big, 0, 0, '', 'y'.repeat(64_000)), edit(big, 1, 1, '', 'y'.repeat(1000))];
    await expect(writer.applyProposedEdits(edits, writer.changeId, '')).rejects.toThrow('VELM_REPLACEMENT_LIMIT');
    writer.close();
  });

  it.each([
    ['a stale revision', (writer: Writer) => writer.changeId - 1, undefined],
    ['a check that answers false', (writer: Writer) => writer.changeId, () => false],
  ])('fails with a changed work for %s', async (_, revision, stillValid) => {
    const { writer, journal, text } = await openWriter();
    await saved(writer, 'abc');
    const before = journal.marks.length;
    const edits = [edit(writer.work.scenes[0].id, 0, 1, 'a', 'x')];
    await expect(writer.applyProposedEdits(edits, revision(writer), '', stillValid)).rejects.toThrow(
      'VELM_CHANGED_DURING_REPLACEMENT',
    );
    expect(text().toString()).toBe('abc');
    expect(journal.marks).toHaveLength(before);
    writer.close();
  });

  it('fails when the check turns false while the safety version is recorded', async () => {
    const { writer, journal, text } = await openWriter();
    await saved(writer, 'abc');
    let valid = true;
    const mark = journal.history.mark;
    journal.history.mark = async (kind, label) => {
      valid = false;
      return mark(kind, label);
    };
    const edits = [edit(writer.work.scenes[0].id, 0, 1, 'a', 'x')];
    await expect(writer.applyProposedEdits(edits, writer.changeId, 'l', () => valid)).rejects.toThrow(
      'VELM_CHANGED_DURING_REPLACEMENT',
    );
    expect(text().toString()).toBe('abc');
    writer.close();
  });
});

describe('imports and archives', () => {
  it('appends a draft after a before-import version', async () => {
    const { writer, journal } = await openWriter();
    const { sceneId, saved: isSaved } = await writer.importDraft({
      title: 'Brouillon',
      chapters: [{ title: 'Chapitre I', scenes: [{ title: 'Importée', text: 'Il était une fois' }] }],
    });
    expect(isSaved).toBe(true);
    expect(sceneText(writer, sceneId)).toBe('Il était une fois');
    expect(writer.work.chapters).toHaveLength(2);
    expect(journal.marks.at(-1)!.kind).toBe('before-import');
    writer.close();
  });

  it('refuses a draft that would pass the scene capacity before recording a version', async () => {
    const { writer, journal } = await openWriter();
    const before = journal.marks.length;
    const scenes = Array.from({ length: SCENE_CAPACITY }, (_, i) => ({ title: `S${i}`, text: '' }));
    await expect(writer.importDraft({ title: 'Gros', chapters: [{ title: 'Tout', scenes }] })).rejects.toThrow(
      'VELM_WORK_CAPACITY',
    );
    expect(journal.marks).toHaveLength(before);
    writer.close();
  });

  it('hands out the archive after saving, and refuses it when the work changed while it was read', async () => {
    const { writer, journal, text } = await openWriter();
    type(text(), 'a');
    const data = await writer.archiveData();
    expect(data.updates).toHaveLength(2);
    expect(writer.state).toBe('saved');

    const release = journal.holdReads();
    const reading = writer.archiveData();
    await vi.advanceTimersByTimeAsync(0);
    type(text(), 'b');
    release();
    await expect(reading).rejects.toThrow('VELM_CHANGED_DURING_ARCHIVE');
    writer.close();
  });

  it('stops an archive read whose signal is aborted', async () => {
    const { writer } = await openWriter();
    const controller = new AbortController();
    controller.abort();
    await expect(writer.archiveData(controller.signal)).rejects.toThrow();
    writer.close();
  });

  it('exports the Markdown manuscript and the export manuscript', async () => {
    const { writer } = await openWriter();
    await saved(writer, '# pas un titre');
    expect(writer.export()).toContain('\\# pas un titre');
    expect(writer.manuscript()).toEqual({
      title: 'Roman',
      chapters: [{ title: 'Chapitre I', scenes: [{ title: 'Première scène', text: '# pas un titre' }] }],
    });
    writer.close();
  });
});
