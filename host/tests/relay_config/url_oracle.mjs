// Reference answers from Node's WHATWG URL parser: one input per line on standard input, one JSON
// line per input on standard output with the parsed href (or null) and the relay origin check's answer.
import { readFileSync } from 'node:fs';

const ORIGIN_BYTES = /^[A-Za-z0-9\-./:[\]]*$/;

function relay(text) {
  if (!ORIGIN_BYTES.test(text)) return { ok: false, text: 'Invalid native relay origin characters' };
  let url;
  try {
    url = new URL(text);
  } catch {
    return { ok: false, text: 'Invalid native relay origin' };
  }
  const canonical =
    url.protocol === 'https:' &&
    url.host !== '' &&
    url.username === '' &&
    url.password === '' &&
    url.pathname === '/' &&
    url.search === '' &&
    url.hash === '' &&
    (text === url.origin || text === `${url.origin}/`);
  if (!canonical) return { ok: false, text: 'Native relay requires a canonical HTTPS origin only' };
  return { ok: true, text: `wss://${url.origin.slice('https://'.length)}/relay` };
}

function href(text) {
  try {
    return new URL(text).href;
  } catch {
    return null;
  }
}

const lines = readFileSync(0, 'utf8').split('\n');
lines.pop();
process.stdout.write(lines.map((line) => `${JSON.stringify({ href: href(line), relay: relay(line) })}\n`).join(''));
