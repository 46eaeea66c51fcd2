// Test page for automatic copies: the whole workspace over the page's own Library, and the browser
// folder adapter driven directly on folders of the origin-private file system.
import { render } from 'preact';
import '../../src/ui/styles.css';
import { writeCopyToFolder, type BrowserDirectory, type CopyDestination } from '../../src/copies';
import { Library } from '../../src/model/library';
import { archivePanelPiece } from '../../src/ui/panels/archive/archivePiece';
import { createPanelList } from '../../src/ui/panels/panelList';
import { workshopPanels } from '../../src/ui/panels/workshopPanels';
import { WorkspaceRoot } from '../../src/ui/workspace/WorkspaceRoot';

const toBase64 = (bytes: Uint8Array) => {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return btoa(text);
};

async function folder(name: string): Promise<BrowserDirectory> {
  const root = await navigator.storage.getDirectory();
  return (await root.getDirectoryHandle(name, { create: true })) as unknown as BrowserDirectory;
}

const api = {
  /** Writes `size` bytes (or the given ones) with `fields` over a fresh destination in `name`; answers the outcome. */
  async write(name: string, size: number, fields: Partial<CopyDestination> = {}, aborted = false) {
    const bytes = new Uint8Array(size).map((_, i) => (i * 31 + size) & 0xff);
    const destination: CopyDestination = {
      directory: await folder(name),
      code: 'VELMR1.' + 'A'.repeat(43),
      token: '0f0e0d0c-0b0a-4908-8706-050403020100',
      slot: 0,
      savedAt: null,
      ...fields,
    };
    const controller = new AbortController();
    if (aborted) controller.abort();
    try {
      await writeCopyToFolder(destination, bytes, controller.signal);
      return { ok: true, sent: toBase64(bytes) };
    } catch (failure) {
      return { ok: false, failure: failure instanceof Error ? `${failure.name}:${failure.message}` : String(failure) };
    }
  },
  /** The files of folder `name` and their contents in base64. */
  async files(name: string) {
    const found: Record<string, string> = {};
    const directory = (await folder(name)) as unknown as FileSystemDirectoryHandle & AsyncIterable<[string, FileSystemHandle]>;
    for await (const [file, handle] of directory) {
      if (handle.kind === 'file') found[file] = toBase64(new Uint8Array(await (await (handle as FileSystemFileHandle).getFile()).arrayBuffer()));
    }
    return found;
  },
};

async function start() {
  const library = await Library.open();
  (window as unknown as { velmAutomaticCopiesTest: typeof api }).velmAutomaticCopiesTest = api;
  const panels = createPanelList(workshopPanels(), { archivePanel: archivePanelPiece });
  const runtime = { packaged: false, applying: false, subscribe: () => () => undefined };
  render(<WorkspaceRoot library={library} runtime={runtime} panels={panels} />, document.getElementById('app')!);
  document.body.dataset.ready = 'true';
}

void start();
