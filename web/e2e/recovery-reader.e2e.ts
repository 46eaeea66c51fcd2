// The recovery reader as kept: the built file opened from file:// in Chromium with the network off. Copies,
// seals and receipts are made by the workshop's own modules; any request other than the file itself, any
// page error or policy violation fails the test.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { encryptWorkCopy, encryptWorkshopCopy } from '../src/copies';
import { version, workArchive } from '../src/copies/fixtures/works';
import type { ArchiveData, VersionRecord } from '../src/model';
import { contribute } from '../src/model/signed/contributions';
import { SigningJournal, signingWriter } from '../src/model/signed/fixtures/signing';
import { compactBytes } from '../src/model';
import { genesisPurposeArray, journalCommitmentHash, manuscriptHash, type GenesisSeal } from '../src/proofs';
import { encodeBase64Url } from '../src/shared/encoding';
import { launch, shotPath, watchedPage } from './browser';

const READER = fileURLToPath(new URL('../dist/recovery/index.html', import.meta.url));
const READER_URL = `file://${READER}`;
const proofFixture = (name: string) => readFileSync(new URL(`../src/proofs/fixtures/${name}`, import.meta.url));

interface Fixtures {
  work: { bytes: Buffer; code: string; data: ArchiveData };
  library: { bytes: Buffer; code: string; activeTitle: string; otherTitle: string };
  seal: { file: Buffer; manuscript: Buffer; reindented: Buffer; fingerprint: string };
}

/** A work whose moments tie on a head, and whose trashed scene never shows. */
function momentsArchive(): ArchiveData {
  const data = workArchive(undefined, ['Il', 'pleuvait']);
  const first = data.updates[0].head;
  const last = data.updates.at(-1)!.head;
  const opening: VersionRecord = { ...version(1, first, 'opening'), label: '' };
  const tie: VersionRecord = { ...version(3, first, 'manual'), label: 'Même tête', createdAt: opening.createdAt + 60_000 };
  return { updates: data.updates, versions: [opening, version(2, last), tie] };
}

async function signedArchive(): Promise<ArchiveData> {
  const journal = new SigningJournal();
  const { writer, first } = await signingWriter(journal);
  await contribute(writer, first.id, 'contribution', 'Anne', 'Une forêt plus sombre.');
  await writer.flush();
  const updates = journal.records.map((bytes, index) => ({ head: index + 1, bytes }));
  return { updates, versions: [] };
}

async function makeSeal(data: ArchiveData, manuscript: string) {
  const keys = await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify']);
  const raw = new Uint8Array(await crypto.subtle.exportKey('raw', keys.publicKey));
  const unsigned = {
    version: 1 as const,
    scope: 'local-unanchored' as const,
    manuscriptHash: await manuscriptHash(manuscript),
    journalHash: await journalCommitmentHash(data),
    publicKey: encodeBase64Url(raw),
    signature: 'A'.repeat(86),
  };
  const signature = await crypto.subtle.sign({ name: 'ECDSA', hash: 'SHA-256' }, keys.privateKey, compactBytes(genesisPurposeArray(unsigned)) as BufferSource);
  const seal: GenesisSeal = { ...unsigned, signature: encodeBase64Url(new Uint8Array(signature)) };
  const fingerprint = Buffer.from(await crypto.subtle.digest('SHA-256', raw)).toString('hex');
  return { file: Buffer.from(JSON.stringify(seal)), reindented: Buffer.from(JSON.stringify(seal, null, 2)), fingerprint };
}

let browser: Browser;
let fixtures: Fixtures;

beforeAll(async () => {
  const data = momentsArchive();
  const work = await encryptWorkCopy(data);
  const signed = await signedArchive();
  const library = await encryptWorkshopCopy(
    [
      { id: '11111111-2222-4333-8444-555555555555', createdAt: 1, archived: false, data: signed },
      { id: '66666666-7777-4888-9999-aaaaaaaaaaaa', createdAt: 2, archived: false, data },
    ],
    '66666666-7777-4888-9999-aaaaaaaaaaaa',
  );
  const { copyManuscriptText, openWorkCopy } = await import('../src/copies');
  const manuscript = copyManuscriptText(await openWorkCopy(work.bytes, work.code));
  const seal = await makeSeal(data, manuscript);
  fixtures = {
    work: { bytes: Buffer.from(work.bytes), code: work.code, data },
    library: { bytes: Buffer.from(library.bytes), code: library.code, activeTitle: 'Base', otherTitle: 'Le livre' },
    seal: { ...seal, manuscript: Buffer.from(manuscript) },
  };
  browser = await launch();
});

afterAll(async () => {
  await browser?.close();
});

/** The reader from file://, offline, every request recorded. */
async function openReader() {
  const context = await browser.newContext({ acceptDownloads: true });
  await context.setOffline(true);
  const watched = await watchedPage(context);
  const requests: string[] = [];
  watched.page.on('request', (request) => {
    const url = request.url();
    if (url !== READER_URL && !url.startsWith('blob:')) requests.push(url);
  });
  await watched.page.goto(READER_URL);
  await watched.page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
  return {
    page: watched.page,
    async done() {
      expect(requests).toEqual([]);
      watched.assertClean();
      await context.close();
    },
  };
}

const status = (page: Page, id = 'status') => page.locator(`#${id}`);
const file = (name: string, buffer: Buffer) => ({ name, mimeType: 'application/octet-stream', buffer });

async function openCopy(page: Page, bytes: Buffer, code: string, name = 'copie.velm') {
  await page.setInputFiles('#file', file(name, bytes));
  await page.fill('#code', code);
  await page.click('#verify');
}

describe('the recovery reader from file://, offline', () => {
  it('refuses a wrong code, a truncated copy and a foreign file alike, keeping the code until a copy opens', async () => {
    const { page, done } = await openReader();
    await expect.poll(() => status(page).textContent()).toBe('Aucun fichier ouvert');
    expect(await page.title()).toBe('VELM — Récupération indépendante');
    const { bytes, code } = fixtures.work;
    const otherCode = 'VELMR1.' + Buffer.alloc(32, 7).toString('base64url');
    const attempts: [string, Buffer, string][] = [
      ['a wrong code', bytes, otherCode],
      ['a truncated copy', bytes.subarray(0, bytes.length - 1), code],
      ['a foreign file', Buffer.from('PK\x03\x04 not a copy at all, but long enough to be read'), code],
    ];
    for (const [name, content, typed] of attempts) {
      await openCopy(page, content, typed);
      await expect.poll(() => status(page).textContent(), { message: name }).toBe('Ouverture refusée : vérifiez le fichier et le code');
      expect(await page.inputValue('#code'), name).toBe(typed);
      expect(await page.isHidden('#output'), name).toBe(true);
      expect(await page.isEnabled('#verify'), name).toBe(true);
    }

    await openCopy(page, bytes, `  ${code}\n`);
    await expect.poll(() => status(page).textContent()).toMatch(/^Base — 3 repères — SHA-256 [0-9a-f]{64}$/);
    expect(await page.inputValue('#code')).toBe('');
    expect(await page.isVisible('#output')).toBe(true);
    expect(await page.isHidden('#work-choice')).toBe(true);
    await page.screenshot({ path: shotPath('recovery-reader-open.png'), fullPage: true });
    await done();
  });

  it('lists the moments newest head first, rebuilds each, leaves the trash out and switches language', async () => {
    const { page, done } = await openReader();
    await openCopy(page, fixtures.work.bytes, fixtures.work.code);
    await expect.poll(() => status(page).textContent()).toMatch(/^Base — 3 repères/);
    const options = () => page.locator('#versions option').allTextContents();
    expect(await options()).toEqual([
      'État archivé',
      `Moment 2 — ${new Date(1_700_000_000_002).toISOString()}`,
      `Même tête — ${new Date(1_700_000_060_001).toISOString()}`,
      `Ouverture — ${new Date(1_700_000_000_001).toISOString()}`,
    ]);
    const whole = await page.inputValue('#text');
    expect(whole).toContain('Il pleuvait Premier texte.');
    expect(whole).not.toContain('Écarté');
    const cards = JSON.parse(await page.inputValue('#references'));
    expect(cards).toEqual({ version: 1, references: [{ id: 'c0c0c0c0-0000-4000-8000-000000000001', kind: 'note', title: 'Note', text: 'Carte.', archived: false }] });

    await page.selectOption('#versions', fixtures.work.data.versions[0].id);
    await expect.poll(() => page.inputValue('#text')).toContain('### A\n\nPremier texte.');
    expect(await page.inputValue('#text')).not.toContain('pleuvait');
    expect(await page.inputValue('#text')).not.toContain('Écarté');

    await page.selectOption('#language', 'en');
    expect(await page.getAttribute('html', 'lang')).toBe('en');
    expect(await page.title()).toBe('VELM — Independent recovery');
    expect(await status(page).textContent()).toMatch(/^Base — 3 markers — SHA-256 /);
    expect((await options())[0]).toBe('Archived state');
    expect((await options())[3]).toMatch(/^Opening — /);
    expect(await page.inputValue('#versions')).toBe(fixtures.work.data.versions[0].id);
    expect(await page.textContent('#contributions')).toBe('0 verified contributions · 0 unverifiable');

    const saved = page.waitForEvent('download');
    await page.click('#download');
    const download = await saved;
    expect(download.suggestedFilename()).toBe('manuscript.md');
    expect(readFileSync(await download.path(), 'utf8')).toBe(await page.inputValue('#text'));

    await page.click('#close');
    expect(await status(page).textContent()).toBe('No file opened');
    expect(await page.isHidden('#output')).toBe(true);
    expect(await page.inputValue('#text')).toBe('');
    await done();
  });

  it('opens a library copy on its active work, and another work clears a seal that used the journal', async () => {
    const { page, done } = await openReader();
    await openCopy(page, fixtures.library.bytes, fixtures.library.code, 'atelier.velmworkshop');
    await expect.poll(() => status(page).textContent()).toMatch(/^Base — 3 repères/);
    expect(await page.isVisible('#work-choice')).toBe(true);
    expect(await page.locator('#works option').allTextContents()).toEqual(['Le livre', 'Base']);
    expect(await page.locator('#works option:checked').textContent()).toBe('Base');

    await page.setInputFiles('#genesis-file', file('manuscrit.velmgen', fixtures.seal.file));
    await page.check('#genesis-journal');
    await page.click('#genesis-verify');
    await expect.poll(() => status(page, 'genesis-status').textContent()).toContain('Historique: conforme');

    await page.selectOption('#works', { label: 'Le livre' });
    await expect.poll(() => status(page).textContent()).toMatch(/^Le livre — 0 repères — SHA-256 /);
    expect(await status(page, 'genesis-status').textContent()).toBe('Aucun sceau vérifié');
    expect(await page.locator('#versions option').allTextContents()).toEqual(['État archivé']);
    await page.locator('#contributions').locator('..').locator('summary').click();
    expect(await page.locator('#contributions > p').first().textContent()).toBe('1 apports vérifiés · 0 invérifiables');
    const article = page.locator('#contributions article');
    expect(await article.locator('h3').textContent()).toBe('Anne — Première');
    expect(await article.locator('strong').textContent()).toBe('Apport');
    expect(await article.textContent()).toContain('Scène inchangée depuis la signature');
    expect(await article.locator('small').textContent()).toMatch(/^Clé SHA-256 [0-9a-f]{64}$/);
    await page.screenshot({ path: shotPath('recovery-reader-library.png'), fullPage: true });
    await done();
  });

  it('checks seals: a valid one, a re-indented one, another expected key, the journal box without a copy', async () => {
    const { page, done } = await openReader();
    const { seal } = fixtures;
    const check = async (sealFile: Buffer, options: { manuscript?: Buffer; key?: string; journal?: boolean } = {}) => {
      await page.setInputFiles('#genesis-file', file('manuscrit.velmgen', sealFile));
      await page.setInputFiles('#genesis-manuscript', options.manuscript ? { name: 'manuscrit.md', mimeType: 'text/markdown', buffer: options.manuscript } : []);
      await page.fill('#genesis-key', options.key ?? '');
      await page.setChecked('#genesis-journal', options.journal ?? false);
      await expect.poll(() => status(page, 'genesis-status').textContent()).toBe('Aucun sceau vérifié');
      await page.click('#genesis-verify');
      await expect.poll(() => status(page, 'genesis-status').textContent()).not.toBe('Vérification du sceau…');
      return status(page, 'genesis-status').textContent();
    };
    const rejected = 'Vérification refusée : fichier, signature ou entrées invalides';
    expect(await check(seal.file)).toBe(
      [
        'Signature valide — identité non vérifiée',
        'Manuscrit: non contrôlé',
        'Historique: non contrôlé',
        `Clé SHA-256: ${seal.fingerprint}`,
        'Sans ancrage externe : aucune date ni genèse certifiée',
      ].join('\n'),
    );
    expect(await check(seal.file, { journal: true })).toBe(rejected);
    expect(await check(seal.reindented)).toBe(rejected);
    expect(await check(seal.file, { key: 'ABC' })).toBe(rejected);
    const other = seal.fingerprint.replace(/^./, (c) => (c === '0' ? '1' : '0'));
    expect(await check(seal.file, { key: other, manuscript: seal.manuscript })).toMatch(/^Signature valide — clé différente de celle attendue\nManuscrit: conforme\n/);
    expect(await check(seal.file, { key: seal.fingerprint, manuscript: Buffer.concat([seal.manuscript, Buffer.from(' ')]) })).toMatch(
      /^Signature valide — clé attendue\nManuscrit: différent\nHistorique: non contrôlé\n/,
    );

    await openCopy(page, fixtures.work.bytes, fixtures.work.code);
    await expect.poll(() => status(page).textContent()).toMatch(/^Base — 3 repères/);
    expect(await check(seal.file, { journal: true, manuscript: seal.manuscript })).toMatch(/\nManuscrit: conforme\nHistorique: conforme\n/);
    await page.selectOption('#language', 'en');
    expect(await status(page, 'genesis-status').textContent()).toMatch(/^Valid signature — identity not verified\nManuscript: matches\nHistory: matches\n/);
    await done();
  });

  it('empties the copy, code and seal inputs when the page is left', async () => {
    const { page, done } = await openReader();
    await page.setInputFiles('#file', file('copie.velm', fixtures.work.bytes));
    await page.fill('#code', fixtures.work.code);
    await page.setInputFiles('#genesis-file', file('manuscrit.velmgen', fixtures.seal.file));
    await page.fill('#genesis-key', fixtures.seal.fingerprint);
    await page.check('#genesis-journal');
    await page.goto('about:blank');
    await page.goBack();
    await page.locator('body[data-ready="true"]').waitFor({ state: 'attached' });
    const values = await page.evaluate(() =>
      ['file', 'code', 'genesis-file', 'genesis-key'].map((id) => (document.getElementById(id) as HTMLInputElement).value),
    );
    expect(values).toEqual(['', '', '', '']);
    expect(await page.isChecked('#genesis-journal')).toBe(false);
    expect(await status(page).textContent()).toBe('Aucun fichier ouvert');
    await done();
  });

  it('checks a permanent receipt offline, and refuses it once the copy differs by one byte', async () => {
    const { page, done } = await openReader();
    const archive = proofFixture('receipt-archive.velm');
    const receipt = proofFixture('receipt-one.velmreceipt');
    const sha = JSON.parse(receipt.toString('utf8')).files[0].sha256;
    await page.setInputFiles('#receipt-file', file('depot.velmreceipt', receipt));
    await page.setInputFiles('#receipt-archive', file('copie.velm', archive));
    await page.click('#receipt-verify');
    await expect.poll(() => status(page, 'receipt-status').textContent()).toMatch(/^Signatures du reçu valides\n/);
    expect(await status(page, 'receipt-status').textContent()).toBe(
      [
        'Signatures du reçu valides',
        'Les fichiers correspondent au reçu',
        'Copie vérifiée',
        `SHA-256: ${sha}`,
        'Le reçu rapporte ce qu’une passerelle a observé ; la chaîne elle-même n’est pas vérifiée ici.',
      ].join('\n'),
    );
    expect(await page.isHidden('#receipt-warning')).toBe(true);

    const changed = Buffer.from(archive);
    changed[changed.length - 1] ^= 1;
    await page.setInputFiles('#receipt-archive', file('copie.velm', changed));
    expect(await status(page, 'receipt-status').textContent()).toBe('Aucun reçu vérifié');
    await page.click('#receipt-verify');
    await expect.poll(() => status(page, 'receipt-status').textContent()).toBe('Vérification refusée : reçu, signature ou fichiers non conformes');
    expect(await page.isVisible('#receipt-warning')).toBe(true);
    await page.click('#receipt-close');
    expect(await page.inputValue('#receipt-file')).toBe('');
    await done();
  });
});
