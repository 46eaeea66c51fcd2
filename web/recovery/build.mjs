// The recovery reader's own build: one self-contained "index.html". The script (the workshop's copy,
// model and proof modules with Yjs, lib0, arweave and one bignumber.js) and the style are inlined, and the
// page's policy allows exactly those two by their SHA-256. Nothing in the page refers outside it.
import { createHash } from 'node:crypto';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { readFileSync } from 'node:fs';

const here = dirname(fileURLToPath(import.meta.url));
const COPY = JSON.parse(readFileSync(join(here, 'src', 'copy.json'), 'utf8'));
const web = join(here, '..');
/** The largest reader the keeper accepts. */
export const READER_BYTES = 1_048_576;

const sha256 = (text, encoding) => createHash('sha256').update(text).digest(encoding);
const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

async function bundleScript() {
  const result = await build({
    configFile: false,
    root: here,
    logLevel: 'warn',
    // arweave carries its own bignumber.js; the page carries one.
    resolve: { alias: [{ find: /^bignumber\.js$/, replacement: join(web, 'node_modules', 'bignumber.js', 'dist', 'bignumber.mjs') }] },
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      write: false,
      minify: true,
      target: 'es2022',
      modulePreload: false,
      assetsInlineLimit: Infinity,
      rolldownOptions: {
        input: join(here, 'src', 'main.ts'),
        output: { format: 'es', codeSplitting: false, entryFileNames: 'reader.js' },
      },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  const chunks = outputs.filter((o) => o.type === 'chunk');
  const assets = outputs.filter((o) => o.type === 'asset');
  if (chunks.length !== 1 || assets.length !== 0) throw new Error(`recovery reader: ${chunks.length} scripts and ${assets.length} other files, one script expected`);
  return chunks[0].code;
}

/** Inlined script text: a "</script" inside it would end the element early. */
function inlineScript(code) {
  const safe = code.replace(/<\/script/gi, '<\\/script');
  // An opened "<script" would turn a later "-->" or "</script" into markup; none may be left.
  if (/<script/i.test(safe)) throw new Error('recovery reader: the script holds markup the page cannot inline');
  return safe.trim();
}

/**
 * Builds the page and answers its bytes. The texts of every `data-copy` element are the French ones,
 * so the page reads in French even before its script runs.
 */
export async function buildRecoveryReader() {
  const [template, style, notices, code] = await Promise.all([
    readFile(join(here, 'page.html'), 'utf8'),
    readFile(join(here, 'style.css'), 'utf8'),
    readFile(join(web, 'public', 'THIRD_PARTY_NOTICES.txt'), 'utf8'),
    bundleScript(),
  ]);
  const script = inlineScript(code);
  const css = style.trim();
  const policy = [
    "default-src 'none'",
    `script-src 'sha256-${sha256(script, 'base64')}'`,
    `style-src 'sha256-${sha256(css, 'base64')}'`,
    "connect-src 'none'",
    "form-action 'none'",
    "base-uri 'none'",
  ].join('; ');
  let missing = null;
  const page = template
    .replace(/(<([a-z0-9]+)\b[^>]*\bdata-copy="([A-Za-z]+)"[^>]*>)(<\/\2>)/g, (_all, open, _tag, key, end) => {
      if (!Object.hasOwn(COPY.fr, key)) missing = key;
      return open + escapeHtml(COPY.fr[key] ?? '') + end;
    })
    .replace('{{CSP}}', policy)
    .replace('{{NOTICES}}', () => escapeHtml(notices))
    .replace('{{STYLE}}', () => css)
    .replace('{{SCRIPT}}', () => script);
  if (missing) throw new Error(`recovery reader: no text for "${missing}"`);
  if (/\b(?:src|href)\s*=/i.test(page.replace(script, '').replace(css, ''))) throw new Error('recovery reader: the page refers outside itself');
  const bytes = Buffer.from(page, 'utf8');
  if (bytes.length > READER_BYTES) throw new Error(`recovery reader: ${bytes.length} bytes, at most ${READER_BYTES}`);
  return bytes;
}

/** The descriptor of reader bytes, as the page, the host and the release manifest hold it. */
export const readerDescriptor = (bytes) => ({ path: '/recovery/index.html', bytes: bytes.length, sha256: sha256(bytes, 'hex') });

// Run directly: writes the page to the given file (default recovery/dist/index.html).
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2] ?? join(here, 'dist', 'index.html');
  const bytes = await buildRecoveryReader();
  await mkdir(dirname(out), { recursive: true });
  await writeFile(out, bytes);
  console.log(JSON.stringify(readerDescriptor(bytes)));
}
