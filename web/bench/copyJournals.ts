// What the copy bench pages share: a full journal of small insertions, and a watch on long tasks and the heap.
import * as Y from 'yjs';
import type { ArchiveData } from '../src/model';
import { oneSceneWork } from '../src/copies/fixtures/browserSafe';

/** A work whose scene receives insertions of at most `size` bytes each, `count` updates in all. */
export function journal(count: number, size: number, title: string): ArchiveData {
  const { document, text } = oneSceneWork(title);
  const updates: Uint8Array[] = [Y.encodeStateAsUpdate(document)];
  document.on('update', (update: Uint8Array) => updates.push(update));
  // Each insertion's update carries the inserted text and at most 24 bytes of structure. Insertions go
  // in front: appended ones would merge into one growing item, each merge copying the whole text.
  const chunk = 'lorem ipsum dolor sit amet '.repeat(Math.ceil(size / 27)).slice(0, size - 24);
  for (let i = 1; i < count; i += 1) text.insert(0, chunk);
  document.destroy();
  return { updates: updates.map((bytes, i) => ({ head: i + 1, bytes })), versions: [] };
}

/** Runs `work` while watching long tasks and the JS heap. */
export async function watched<T>(work: () => Promise<T>) {
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
  });
  observer.observe({ type: 'longtask' });
  const heap = () => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0;
  let peak = heap();
  const sampler = setInterval(() => (peak = Math.max(peak, heap())), 10);
  const start = performance.now();
  const result = await work();
  const took = performance.now() - start;
  clearInterval(sampler);
  // Long-task entries arrive after the task; one more turn lets the last one in.
  await new Promise((resolve) => setTimeout(resolve, 0));
  observer.takeRecords().forEach((entry) => (longest = Math.max(longest, entry.duration)));
  observer.disconnect();
  return { result, took, longest, peak: Math.max(peak, heap()) };
}
