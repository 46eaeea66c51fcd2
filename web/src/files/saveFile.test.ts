import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveFile } from './saveFile';
import { sha256Hex } from '../shared/encoding';

const RELEASE = 'a'.repeat(64);
const scope = globalThis as Record<string, unknown>;

interface FakeLink {
  href: string;
  download: string;
  style: Record<string, string>;
  clicked: number;
  removed: boolean;
  click(): void;
  remove(): void;
}

let links: FakeLink[];
beforeEach(() => {
  links = [];
  scope.document = {
    createElement: (tag: string) => {
      expect(tag).toBe('a');
      const link: FakeLink = {
        href: '', download: '', style: {}, clicked: 0, removed: false,
        click() { this.clicked += 1; },
        remove() { this.removed = true; },
      };
      links.push(link);
      return link;
    },
    body: { append: () => undefined },
  };
});
afterEach(() => {
  for (const key of ['document', '__VELM_NATIVE_EXPORT__', '__VELM_PACKAGED_RELEASE__', '__VELM_INVOKE__']) delete scope[key];
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('saveFile, download path', () => {
  it.each([
    ['absent', undefined],
    ['false', false],
    ['the text "true"', 'true'],
    ['1', 1],
  ])('downloads when __VELM_NATIVE_EXPORT__ is %s', async (_name, value) => {
    if (value !== undefined) scope.__VELM_NATIVE_EXPORT__ = value;
    scope.__VELM_INVOKE__ = () => Promise.reject(new Error('never called'));
    await expect(saveFile('# Titre', 'text/markdown;charset=utf-8', 'Titre.md')).resolves.toBe(true);
    expect(links).toHaveLength(1);
    expect(links[0].download).toBe('Titre.md');
    expect(links[0].clicked).toBe(1);
    expect(links[0].removed).toBe(true);
  });

  it('hands over the bytes and type, and revokes the object URL 1000 ms later', async () => {
    vi.useFakeTimers();
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    const bytes = new Uint8Array([0, 1, 2, 255]);
    await saveFile(bytes, 'application/octet-stream', 'manuscrit.velm');
    const url = links[0].href;
    expect(url).toMatch(/^blob:/);
    const blob = await (await import('node:buffer')).resolveObjectURL(url);
    expect(blob?.type).toBe('application/octet-stream');
    expect(new Uint8Array(await blob!.arrayBuffer())).toEqual(bytes);
    vi.advanceTimersByTime(999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith(url);
  });

  it('revokes the object URL even when activating the link fails', async () => {
    vi.useFakeTimers();
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    const create = (scope.document as { createElement: (t: string) => FakeLink }).createElement;
    (scope.document as { createElement: unknown }).createElement = (tag: string) => {
      const link = create(tag);
      link.click = () => { throw new Error('blocked'); };
      return link;
    };
    await expect(saveFile('x', 'text/plain', 'a.txt')).rejects.toThrow('blocked');
    vi.advanceTimersByTime(1000);
    expect(revoke).toHaveBeenCalledTimes(1);
    expect(links[0].removed).toBe(true);
  });

  it('answers false for an already aborted signal, without a download', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(saveFile('x', 'text/plain', 'a.txt', controller.signal)).resolves.toBe(false);
    expect(links).toHaveLength(0);
  });
});

interface Sent {
  action: string;
  body: Record<string, unknown>;
}

/** A host that records every request and answers through `answer` (default {saved:false}, finish true). */
function fakeHost(answer?: (sent: Sent) => unknown) {
  const sent: Sent[] = [];
  scope.__VELM_NATIVE_EXPORT__ = true;
  scope.__VELM_PACKAGED_RELEASE__ = RELEASE;
  scope.__VELM_INVOKE__ = async (command: string, args: { action: string; body: string }) => {
    expect(command).toBe('file_export_request');
    expect(Object.keys(args)).toEqual(['action', 'body']);
    const request = { action: args.action, body: JSON.parse(args.body) as Record<string, unknown> };
    sent.push(request);
    if (answer) return answer(request);
    return { saved: request.action === 'finish' };
  };
  return sent;
}

function decode(text: string): Uint8Array {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

describe('saveFile, native path', () => {
  it.each([
    ['a release id that is not 64 lowercase digits', 'A'.repeat(64), true],
    ['no release id', undefined, true],
    ['no invoke function', RELEASE, false],
  ])('fails with VELM_EXPORT_HOST for %s, before the abort test', async (_name, release, withInvoke) => {
    scope.__VELM_NATIVE_EXPORT__ = true;
    if (release !== undefined) scope.__VELM_PACKAGED_RELEASE__ = release;
    if (withInvoke) scope.__VELM_INVOKE__ = () => Promise.resolve({ saved: false });
    const controller = new AbortController();
    controller.abort();
    await expect(saveFile('x', 'text/plain', 'a.txt', controller.signal)).rejects.toThrow('VELM_EXPORT_HOST');
  });

  it('sends begin, one append per 262144 bytes and finish', async () => {
    for (const [size, slices] of [[1, [1]], [262_144, [262_144]], [262_145, [262_144, 1]]] as const) {
      const sent = fakeHost();
      const bytes = new Uint8Array(size).map((_, i) => (i * 7) & 255);
      await expect(saveFile(bytes, 'application/octet-stream', 'manuscrit.velm')).resolves.toBe(true);
      expect(sent.map((s) => s.action)).toEqual(['begin', ...slices.map(() => 'append'), 'finish']);
      const begin = sent[0].body;
      expect(begin).toEqual({
        requestId: begin.requestId,
        filename: 'manuscrit.velm',
        mimeType: 'application/octet-stream',
        bytes: size,
        sha256: await sha256Hex(bytes),
      });
      expect(begin.requestId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      let offset = 0;
      slices.forEach((length, i) => {
        const append = sent[1 + i].body;
        expect(append.requestId).toBe(begin.requestId);
        expect(append.offset).toBe(offset);
        expect(decode(append.data as string)).toEqual(bytes.subarray(offset, offset + length));
        offset += length;
      });
      expect(sent.at(-1)!.body).toEqual({ requestId: begin.requestId });
    }
  });

  it("answers finish's saved flag", async () => {
    fakeHost(() => ({ saved: false }));
    await expect(saveFile('x', 'text/plain', 'a.txt')).resolves.toBe(false);
  });

  it.each([
    ['an empty name', 'a', 'text/plain', ''],
    ['a name of 161 bytes', 'a', 'text/plain', `${'é'.repeat(79)}.md`],
    ['a forbidden character', 'a', 'text/plain', 'a:b.md'],
    ['a control', 'a', 'text/plain', 'a\u0085b.md'],
    ['two dots', 'a', 'text/plain', 'a..b.md'],
    ['a leading space', 'a', 'text/plain', ' a.md'],
    ['a leading U+FEFF', 'a', 'text/plain', '\ufeffa.md'],
    ['an unknown ending', 'a', 'text/plain', 'a.exe'],
    ['an upper-case ending', 'a', 'text/plain', 'a.MD'],
    ['an empty type', 'a', '', 'a.md'],
    ['a type of 101 characters', 'a', 'x'.repeat(101), 'a.md'],
    ['a non-ASCII type', 'a', 'texte/é', 'a.md'],
    ['an empty file', '', 'text/plain', 'a.md'],
  ])('refuses %s with VELM_EXPORT_LIMIT before sending', async (_name, data, type, name) => {
    const sent = fakeHost();
    await expect(saveFile(data, type, name)).rejects.toThrow('VELM_EXPORT_LIMIT');
    expect(sent).toHaveLength(0);
  });

  it('takes a name of exactly 160 bytes', async () => {
    fakeHost();
    await expect(saveFile('a', 'text/plain', `${'é'.repeat(77)}abc.md`)).resolves.toBe(true);
  });

  it('answers false for an already aborted signal without any request', async () => {
    const sent = fakeHost();
    const controller = new AbortController();
    controller.abort();
    await expect(saveFile('x', 'text/plain', 'a.txt', controller.signal)).resolves.toBe(false);
    expect(sent).toHaveLength(0);
  });

  it.each([
    ['true to begin', (s: Sent) => ({ saved: s.action === 'begin' })],
    ['true to append', (s: Sent) => ({ saved: s.action === 'append' || s.action === 'finish' })],
    ['an extra key', (s: Sent) => (s.action === 'cancel' ? { saved: false } : { saved: false, more: 1 })],
    ['null', (s: Sent) => (s.action === 'cancel' ? { saved: false } : null)],
    ['a bare boolean', (s: Sent) => (s.action === 'cancel' ? { saved: false } : false)],
    ['a text flag', (s: Sent) => (s.action === 'cancel' ? { saved: false } : { saved: 'false' })],
  ])('fails with VELM_EXPORT_RECEIPT when the host answers %s, and cancels', async (_name, answer) => {
    const sent = fakeHost(answer);
    await expect(saveFile('x', 'text/plain', 'a.txt')).rejects.toThrow('VELM_EXPORT_RECEIPT');
    expect(sent.filter((s) => s.action === 'cancel')).toHaveLength(1);
  });

  it("fails with the host's code, once the cancel was answered", async () => {
    const sent = fakeHost((s) => (s.action === 'cancel' ? { saved: false } : Promise.reject('VELM_FILE_EXPORT_FAILED')));
    await expect(saveFile('x', 'text/plain', 'a.txt')).rejects.toThrow('VELM_FILE_EXPORT_FAILED');
    expect(sent.map((s) => s.action)).toEqual(['begin', 'cancel']);
  });

  it('lets a failed cancel replace the outcome', async () => {
    fakeHost((s) => (s.action === 'cancel' ? Promise.reject('VELM_FILE_EXPORT_FAILED') : Promise.reject('VELM_OTHER')));
    await expect(saveFile('x', 'text/plain', 'a.txt')).rejects.toThrow('VELM_FILE_EXPORT_FAILED');
  });

  it('sends exactly one cancel when aborted while a request is pending', async () => {
    const controller = new AbortController();
    let release!: () => void;
    const sent = fakeHost((s) => {
      if (s.action === 'append') {
        controller.abort();
        return new Promise((done) => { release = () => done({ saved: false }); });
      }
      return { saved: false };
    });
    const saving = saveFile(new Uint8Array(300_000), 'application/octet-stream', 'a.velm', controller.signal);
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    release();
    await expect(saving).resolves.toBe(false);
    expect(sent.map((s) => s.action)).toEqual(['begin', 'append', 'cancel']);
  });

  it('treats a cancel answered true as VELM_EXPORT_RECEIPT', async () => {
    const controller = new AbortController();
    fakeHost((s) => {
      if (s.action === 'begin') controller.abort();
      return { saved: s.action === 'cancel' };
    });
    await expect(saveFile('x', 'text/plain', 'a.txt', controller.signal)).rejects.toThrow('VELM_EXPORT_RECEIPT');
  });

  it('answers false when aborted while finish is pending, after cancelling', async () => {
    const controller = new AbortController();
    const sent = fakeHost((s) => {
      if (s.action === 'finish') {
        controller.abort();
        return { saved: true };
      }
      return { saved: false };
    });
    await expect(saveFile('x', 'text/plain', 'a.txt', controller.signal)).resolves.toBe(false);
    expect(sent.map((s) => s.action)).toEqual(['begin', 'append', 'finish', 'cancel']);
  });

  it('refuses a second native save while one runs, and frees the flag afterwards', async () => {
    let release!: () => void;
    fakeHost((s) => {
      if (s.action === 'begin' && !release) return new Promise((done) => { release = () => done({ saved: false }); });
      return { saved: s.action === 'finish' };
    });
    const first = saveFile('x', 'text/plain', 'a.txt');
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    await expect(saveFile('y', 'text/plain', 'b.txt')).rejects.toThrow('VELM_EXPORT_BUSY');
    release();
    await expect(first).resolves.toBe(true);
    await expect(saveFile('y', 'text/plain', 'b.txt')).resolves.toBe(true);
  });
});
