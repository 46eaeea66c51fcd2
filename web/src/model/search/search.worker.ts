// The search worker: one request at a time, one answer per request, {error: true} for a refused one.
import { findMatches, type SearchRequest } from './matcher';

self.onmessage = (event: MessageEvent<unknown>) => {
  let answer: unknown;
  try {
    answer = { matches: findMatches(event.data as SearchRequest) };
  } catch {
    answer = { error: true };
  }
  self.postMessage(answer);
};
