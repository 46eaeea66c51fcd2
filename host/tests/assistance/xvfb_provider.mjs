// The provider side of the desktop assistance tests, run by Bun: starts the stand-in provider,
// builds the real assistance program for it into <folder> (as the release build lays it out beside
// the executable), then serves requests on standard input, one a line:
//   AUTHORIZE <url>       the author signs in on the page at <url>  -> "AUTHORIZED <status>"
//   CUE <endpoint> <cue>  the provider's next answers on <endpoint>  -> "CUED"
//   ANSWER <bytes>        inferences answer a text of <bytes> UTF-8 bytes -> "ANSWERING"
//   PROPOSE [max]         the check answers OK, a request one edit of its first part, or with "max"
//                         a maximal proposal (100 edits, 40 observations, 256,000 units) -> "PROPOSING"
//   TIME <n>              the last inference sent straight to the provider n times -> "TIMED <median ms>"
// It prints "READY" once the program is in place, and ends with its input.
import { ACCOUNT_HOST, startFakeProvider } from '../../../assistance/test/fakeProvider.js';
import { bundle, placeRuntime } from '../../../assistance/build.mjs';

const [folder, accountHost] = process.argv.slice(2);

const fill = (units) => 'Le soir tombait sur la vallée ; Élise relut la lettre. '.repeat(Math.ceil(units / 55) + 1).slice(0, units);
/** 100 words of `text` replaced by 1,360 units each, and 40 observations of 3,000 units: 256,000 in all. */
function maximalProposal(requestId, text) {
  const edits = [];
  for (let k = 0; k < 100; k += 1) {
    const from = text.indexOf(' ', k * Math.floor(text.length / 100)) + 1;
    edits.push({ partId: 's1', from, to: text.indexOf(' ', from), replacement: fill(1_360) });
  }
  const observations = Array.from({ length: 40 }, (_, i) => ({ kind: ['language', 'continuity', 'style'][i % 3], partId: 's1', text: fill(3_000) }));
  return { requestId, observations, edits };
}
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
      const maximal = rest[0] === 'max';
      fake.answer = (body) => {
        if (body.input === 'Réponds uniquement OK') return 'OK';
        const { requestId, parts } = JSON.parse(body.input);
        return JSON.stringify(maximal ? maximalProposal(requestId, parts[0].text) : { requestId, observations: [], edits: [{ partId: 's1', from: 0, to: 2, replacement: 'Un' }] });
      };
      console.log('PROPOSING');
    } else if (command === 'TIME') {
      const last = fake.requests.findLast((entry) => entry.path === '/v1/responses');
      const times = [];
      for (let round = 0; round < Number(rest[0]); round += 1) {
        const started = performance.now();
        const answer = await fetch(`${fake.origin}/v1/responses`, {
          method: 'POST',
          headers: { authorization: last.headers.authorization, 'content-type': 'application/json' },
          body: last.body,
        });
        await answer.text();
        times.push(performance.now() - started);
      }
      times.sort((a, b) => a - b);
      console.log(`TIMED ${times[Math.floor(times.length / 2)].toFixed(2)}`);
    } else if (command === 'CUE') {
      fake.cue(rest[0], rest[1]);
      console.log('CUED');
    }
  }
}
fake.stop();
process.exit(0);
