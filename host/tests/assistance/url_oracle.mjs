// The authorization URL rules decided with Node's WHATWG URL parser: reads a JSON array of texts
// and the account host, writes a JSON array of verdicts.
import { readFileSync } from 'node:fs';

const [file, accountHost] = process.argv.slice(2);
const verdict = (text) => {
  if (/[\u0000-\u001f\u007f]/.test(text)) return false;
  let url;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return (
    url.protocol === 'https:' &&
    url.hostname === accountHost &&
    url.port === '' &&
    url.username === '' &&
    url.password === '' &&
    url.pathname === '/api/accounts/authorize' &&
    url.search.length > 1 &&
    !text.includes('#') && url.hash === '' &&
    url.href === text
  );
};
process.stdout.write(JSON.stringify(JSON.parse(readFileSync(file, 'utf8')).map(verdict)));
