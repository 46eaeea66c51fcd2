// Test page for the search panel alone: a Writer over a real journal, the panel with a walk that
// counts its runs, over the real worker or, with "?worker=silent", one that never answers.
import { render } from 'preact';
import * as Y from 'yjs';
import '../../src/ui/styles.css';
import { Writer } from '../../src/model/writer';
import { openJournal } from '../../src/model/journal';
import { initializeWork, workMapOf } from '../../src/model/work';
import { searchWork, type SearchPort } from '../../src/model/search/searchWork';
import { SearchPanel } from '../../src/ui/panels/search/SearchPanel';
import type { SearchRunner } from '../../src/ui/panels/search/searchHooks';

const params = new URLSearchParams(location.search);
const language = params.get('language') === 'en' ? 'en' : 'fr';
const writer = await Writer.open(await openJournal('velm-search-test'), (doc) => initializeWork(doc, 'Essai', 'Chapitre I', 'Scène 1'));
const harness = { walks: 0, aborted: 0, selected: [] as unknown[] };

const silentWorker = (): SearchPort => ({ onmessage: null, onerror: null, postMessage() {}, terminate() {} });

const run: SearchRunner = (current, query, caseSensitive, cursor, signal, size) => {
  harness.walks += 1;
  signal.addEventListener('abort', () => (harness.aborted += 1));
  const createWorker = params.get('worker') === 'silent' ? silentWorker : undefined;
  return searchWork(current.work, query, caseSensitive, cursor, signal, size, createWorker ? { createWorker } : {});
};

const api = {
  harness: () => ({ walks: harness.walks, aborted: harness.aborted, selected: harness.selected, changeId: writer.changeId }),
  setText(text: string) {
    const scene = (workMapOf(writer.doc).get('scenes') as Y.Array<Y.Map<unknown>>).get(0);
    const shared = scene.get('text') as Y.Text;
    writer.doc.transact(() => {
      shared.delete(0, shared.length);
      shared.insert(0, text);
    });
  },
  /** Ends with the Writer's listeners told, as at the end of a save, with nothing changed. */
  async flush() {
    await writer.flush();
    await writer.checkpoint('manual', 'Pause');
  },
};
(window as unknown as { velmSearchTest: typeof api }).velmSearchTest = api;
render(
  <div class="panel">
    <SearchPanel writer={writer} language={language} inline={false} search={run} onSelect={(item, revision) => harness.selected.push({ item, revision })} />
  </div>,
  document.getElementById('app')!,
);
document.body.dataset.ready = 'true';
