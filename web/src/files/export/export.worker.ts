// The export worker: one request in, one answer out, the file's buffer transferred.
import { answerExportRequest } from './exportRequest';

self.onmessage = (event: MessageEvent<unknown>) => {
  const answer = answerExportRequest(event.data);
  if ('bytes' in answer) self.postMessage(answer, { transfer: [answer.bytes.buffer] });
  else self.postMessage(answer);
};
