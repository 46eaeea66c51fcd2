// The difference worker: one request, one answer, then the page terminates it.
import { answerDifference } from './difference';

self.onmessage = (event: MessageEvent) => {
  self.postMessage(answerDifference(event.data));
};
