// Benchmark page: the same journal measurement as in Node, in the browser's own IndexedDB and Web Crypto.
import { measureJournal } from './journal-measure';

Object.assign(globalThis, { velmJournalBench: measureJournal });
document.body.dataset.ready = 'true';
