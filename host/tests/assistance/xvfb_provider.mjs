// The provider side of the desktop assistance tests, run by Bun: starts the stand-in provider,
// builds the real assistance program for it into <folder> (as the release build lays it out beside
// the executable), then serves requests on standard input, one a line:
//   AUTHORIZE <url>       the author signs in on the page at <url>  -> "AUTHORIZED <status>"
//   CUE <endpoint> <cue>  the provider's next answers on <endpoint>  -> "CUED"
//   ANSWER <bytes>        inferences answer a text of <bytes> UTF-8 bytes -> "ANSWERING"
//   PROPOSE               the check answers OK, a request one edit of its first part -> "PROPOSING"
// It prints "READY" once the program is in place, and ends with its input.
import { ACCOUNT_HOST, startFakeProvider } from '../../../assistance/test/fakeProvider.js';
import { bundle, placeRuntime } from '../../../assistance/build.mjs';

const [folder, accountHost] = process.argv.slice(2);
const fake = startFakeProvider();
// The desktop host checks the sign-in page against its own account host setting.
await bundle(folder, { ...fake.config, accountHost });
placeRuntime(folder);
console.log('READY');

const reader = Bun.stdin.stream().pipeThrough(new TextDecoderStream()).getReader();
let pending = '';
for (;;) {
  const { done, value } = await reader.read();
  if (done) break;
  pending += value;
  let end;
  while ((end = pending.indexOf('\n')) !== -1) {
    const [command, ...rest] = pending.slice(0, end).split(' ');
    pending = pending.slice(end + 1);
    if (command === 'AUTHORIZE') {
      const page = new URL(rest[0]);
      page.hostname = ACCOUNT_HOST;
      const { callback } = fake.authorize(page.href);
      const landing = await fetch(callback);
      await landing.text();
      console.log(`AUTHORIZED ${landing.status}`);
    } else if (command === 'ANSWER') {
      const text = 'é'.repeat(Math.floor(Number(rest[0]) / 2));
      fake.answer = () => text;
      console.log('ANSWERING');
    } else if (command === 'PROPOSE') {
      fake.answer = (body) => {
        if (body.input === 'Réponds uniquement OK') return 'OK';
        const { requestId } = JSON.parse(body.input);
        return JSON.stringify({ requestId, observations: [], edits: [{ partId: 's1', from: 0, to: 2, replacement: 'Un' }] });
      };
      console.log('PROPOSING');
    } else if (command === 'CUE') {
      fake.cue(rest[0], rest[1]);
      console.log('CUED');
    }
  }
}
fake.stop();
process.exit(0);
