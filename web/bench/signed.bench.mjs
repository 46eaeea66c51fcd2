// Signed statements at their bounds. Listing 500 contributions spread over 100 scenes of a 2,000-scene
// work: cold (every signature verified; reference: the 500 bare WebCrypto verifications in the same
// run) and after one keystroke in one of those scenes (nothing verified again; reference: the cold
// listing). The review's work hash of a 150,000-word work beside SHA-256 of its Markdown manuscript's
// bytes, from the same read view (target: at most 2×). Rows: name figure unit ratio.
import { performance } from 'node:perf_hooks';
import * as Y from 'yjs';
import { compileForNode, median, row, workUpdate } from './support.mjs';

const RUNS = Number(process.env.VELM_BENCH_RUNS ?? 15);
const m = await compileForNode('bench/signed-measure.ts');

/** A work of `scenes` scenes of at least `words` words each, opened from one update. */
function work(scenes, words) {
  const sentence = 'Le vent tournait sur la lande et personne ne savait encore pourquoi. ';
  const document = new Y.Doc();
  Y.applyUpdate(document, workUpdate(scenes, sentence.repeat(Math.ceil(words / sentence.trim().split(/\s+/).length))));
  return document;
}

async function listing() {
  const document = work(2000, 60);
  const view = m.readWork(document);
  const workId = document.getMap('work').get('id');
  const keys = await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, false, ['sign', 'verify']);
  const scenes = view.scenes.filter((_, i) => i % 20 === 0);
  const entries = await Promise.all(
    Array.from({ length: 500 }, async (_, i) => {
      const scene = scenes[i % scenes.length];
      return m.signStatement(
        {
          version: 1,
          kind: 'comment',
          id: crypto.randomUUID(),
          workId,
          sceneId: scene.id,
          sceneTitle: scene.title,
          name: 'Anne',
          body: `Remarque ${i} sur la scène.`,
          createdAt: 1_700_000_000_000 + i,
          sceneHash: await m.hashScene(scene),
        },
        m.validateContribution,
        m.contributionStatement,
        keys,
      );
    }),
  );
  const map = document.getMap('contributions');
  document.transact(() => entries.forEach((entry) => map.set(entry.id, entry)));

  const verify = crypto.subtle.verify.bind(crypto.subtle);
  let verified = 0;
  crypto.subtle.verify = (...args) => ((verified += 1), verify(...args));
  const cold = [];
  const warm = [];
  const bare = [];
  let again = 0;
  for (let run = 0; run < RUNS; run += 1) {
    const encoder = new TextEncoder();
    const statements = entries.map((entry) => encoder.encode(JSON.stringify(m.contributionStatement(entry))));
    let start = performance.now();
    const raw = await crypto.subtle.exportKey('raw', keys.publicKey);
    await Promise.all(
      entries.map(async (entry, i) => {
        const key = await crypto.subtle.importKey('raw', raw, { name: 'ECDSA', namedCurve: 'P-256' }, false, ['verify']);
        const signature = Buffer.from(entry.signature, 'base64url');
        return verify({ name: 'ECDSA', hash: 'SHA-256' }, key, signature, statements[i]);
      }),
    );
    bare.push(performance.now() - start);

    const cache = new m.VerificationCache(500);
    start = performance.now();
    let result = await m.listContributions(document, '', cache, undefined, view);
    cold.push(performance.now() - start);
    if (result.entries.length !== 500 || result.invalid !== 0) throw new Error('the listing lost entries');

    scenes[run % scenes.length].text.insert(0, 'x');
    verified = 0;
    start = performance.now();
    result = await m.listContributions(document, '', cache, undefined, view);
    warm.push(performance.now() - start);
    again = Math.max(again, verified);
    if (result.entries.filter((listed) => !listed.current).length === 0) throw new Error('the keystroke went unseen');
  }
  crypto.subtle.verify = verify;
  row('contributions-list-500-cold', median(cold), 'ms', median(cold) / median(bare));
  row('contributions-list-500-bare-verify', median(bare), 'ms', 1);
  row('contributions-list-500-after-keystroke', median(warm), 'ms', median(warm) / median(cold));
  row('contributions-reverified-after-keystroke', again, 'count', again, 0);
}

async function workHash() {
  // 300 scenes of 500 words: 150,000 words.
  const document = work(300, 500);
  const view = m.readWork(document);
  const words = view.scenes.reduce((sum, scene) => sum + scene.text.toString().split(/\s+/).filter(Boolean).length, 0);
  if (words < 150_000) throw new Error(`the work has ${words} words`);
  const encoder = new TextEncoder();
  const hashes = [];
  const references = [];
  const bytesOnly = [];
  for (let run = 0; run < RUNS + 5; run += 1) {
    let start = performance.now();
    await m.publicationWorkHash(document, view);
    const hash = performance.now() - start;
    start = performance.now();
    const text = m.manuscriptText(view);
    const middle = performance.now();
    await m.sha256Hex(encoder.encode(text));
    const end = performance.now();
    if (run < 5) continue;
    hashes.push(hash);
    references.push(end - start);
    bytesOnly.push(end - middle);
  }
  row('publication-work-hash-150k-words', median(hashes), 'ms', median(hashes) / median(references));
  row('manuscript-text-sha256-150k-words', median(references), 'ms', 1);
  row('manuscript-bytes-sha256-150k-words', median(bytesOnly), 'ms', median(hashes) / median(bytesOnly));
}

if (process.env.VELM_BENCH_ONLY !== 'hash') await listing();
await workHash();
