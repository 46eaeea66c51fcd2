// native-assistance.mjs: started by the native host with a start line on standard input; answers
// one Ready line {"version":1,"port":N} on standard output, then serves the loopback API until
// standard input ends.
import { Accounts } from './accounts.js';
import { checkProviderConfig } from './provider.js';
import { desktopSecretStore } from './secrets.js';
import { serveAssistance } from './server.js';
import { MAX_START_LINE, parseStartLine } from './startLine.js';

// Set by the build from the build settings; never read from the environment.
const PROVIDER = typeof VELM_ASSISTANCE_PROVIDER === 'undefined' ? null : VELM_ASSISTANCE_PROVIDER;

// Provider calls go straight to the provider and trust only the built-in roots: an inherited proxy
// or TLS switch would hand the author's tokens to whoever set it.
for (const name of Object.keys(process.env)) {
  if (/(^|_)proxy$/i.test(name) || /^(NODE_TLS_REJECT_UNAUTHORIZED|NODE_EXTRA_CA_CERTS|SSL_CERT_FILE|SSL_CERT_DIR)$/.test(name)) {
    delete process.env[name];
  }
}
// Standard output carries the Ready line and nothing else.
for (const name of ['log', 'info', 'warn', 'error', 'debug', 'trace']) console[name] = () => {};
// A failed request must never end the program.
process.on('unhandledRejection', () => {});

const input = Bun.stdin.stream().getReader();
const line = await readLine(input);
const start = line === null ? null : await parseStartLine(line);
if (start === null || !checkProviderConfig(PROVIDER)) process.exit(1);

const accounts = new Accounts({
  provider: PROVIDER,
  secrets: desktopSecretStore(),
  storageDirectory: start.storageDirectory,
  hostId: start.hostId,
});
const server = serveAssistance({ capability: start.capability, accounts });
process.stdout.write(`{"version":1,"port":${server.port}}\n`);

// Closing our input is the native host's request to end, whatever is still running.
while (!(await input.read().catch(() => ({ done: true }))).done);
process.exit(0);

/** The first line of the input without its "\n", or null when the input ends or runs too long first. */
async function readLine(reader) {
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return null;
    const end = value.indexOf(10);
    if (end !== -1) {
      chunks.push(value.subarray(0, end));
      const bytes = Buffer.concat(chunks);
      if (bytes.byteLength > MAX_START_LINE) return null;
      try {
        return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
      } catch {
        return null;
      }
    }
    size += value.byteLength;
    if (size > MAX_START_LINE) return null;
    chunks.push(value);
  }
}
