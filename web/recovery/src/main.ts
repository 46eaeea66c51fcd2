// The recovery reader's page: three forms (open a copy, check a seal, check a receipt), each with its own
// generation number so that the result of a superseded action is dropped. Copy texts reach the page only
// through `textContent` and `value`; the code is never kept once the copy is open.
import { saveFile } from '../../src/files/saveFile';
import { checkPermanentReceipt } from '../../src/proofs';
import type { DecodedWorkCopy } from '../../src/copies';
import type { ContributionListing, ReviewState } from '../../src/model';
import { COPY, CONTRIBUTION_WORDS, MOMENT_KINDS, OPINION_WORDS, SEAL_WORDS, type CopyKey, type ReaderLanguage } from './copy';
import { SEAL_FILE_BYTES, SEAL_MANUSCRIPT_BYTES, momentsInOrder, openCopy, parseSealFile, rebuildAtMoment, verifySeal, type Reconstruction, type SealCheck } from './reader';

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const input = (id: string) => byId<HTMLInputElement>(id);
const button = (id: string) => byId<HTMLButtonElement>(id);

const languageSelect = byId<HTMLSelectElement>('language');
const form = byId<HTMLFormElement>('form');
const file = input('file');
const code = input('code');
const verify = button('verify');
const cancel = button('cancel');
const status = byId('status');
const output = byId('output');
const workChoice = byId('work-choice');
const works = byId<HTMLSelectElement>('works');
const versions = byId<HTMLSelectElement>('versions');
const text = byId<HTMLTextAreaElement>('text');
const download = button('download');
const references = byId<HTMLTextAreaElement>('references');
const downloadReferences = button('download-references');
const contributions = byId('contributions');
const publication = byId('publication');
const close = button('close');
const sealForm = byId<HTMLFormElement>('genesis-form');
const sealFile = input('genesis-file');
const sealManuscript = input('genesis-manuscript');
const sealKey = input('genesis-key');
const sealJournal = input('genesis-journal');
const sealVerify = button('genesis-verify');
const sealStatus = byId('genesis-status');
const receiptForm = byId<HTMLFormElement>('receipt-form');
const receiptFile = input('receipt-file');
const receiptArchive = input('receipt-archive');
const receiptSeal = input('receipt-seal');
const receiptVerify = button('receipt-verify');
const receiptCancel = button('receipt-cancel');
const receiptClose = button('receipt-close');
const receiptStatus = byId('receipt-status');
const receiptWarning = byId('receipt-warning');

let language: ReaderLanguage = 'fr';
const t = (key: CopyKey) => COPY[language][key];

// Each status line keeps how it is written, so a language switch writes it again without the work.
type Render = () => string;
const statusRenders = new Map<HTMLElement, Render>();
function setStatus(line: HTMLElement, render: Render) {
  statusRenders.set(line, render);
  line.textContent = render();
}

interface OpenWork {
  title: string;
  archive: DecodedWorkCopy;
}

const main = { generation: 0, controller: null as AbortController | null };
let openWorks: OpenWork[] = [];
let current = -1;
let reconstruction: Reconstruction | null = null;
let ready = false;

const seal = { generation: 0, controller: null as AbortController | null };
const receipt = { generation: 0, controller: null as AbortController | null };

function nextGeneration(state: { generation: number; controller: AbortController | null }): AbortController {
  state.generation += 1;
  state.controller?.abort();
  state.controller = new AbortController();
  return state.controller;
}

function setDownloads() {
  download.disabled = !(ready && reconstruction !== null && reconstruction.text !== '');
  downloadReferences.disabled = !(ready && reconstruction !== null && reconstruction.references !== '');
}

function clearOutput() {
  text.value = '';
  references.value = '';
  contributions.replaceChildren();
  publication.replaceChildren();
  setDownloads();
}

function setFormEnabled(enabled: boolean) {
  verify.disabled = !enabled;
  file.disabled = !enabled;
  code.disabled = !enabled;
  cancel.disabled = enabled;
}

/** Forgets the copy and everything shown of it; the code field is left as it is. */
function resetPage() {
  main.generation += 1;
  main.controller?.abort();
  main.controller = null;
  openWorks = [];
  current = -1;
  reconstruction = null;
  ready = false;
  resetSeal();
  works.replaceChildren();
  workChoice.hidden = true;
  output.hidden = true;
  output.removeAttribute('aria-busy');
  versions.replaceChildren();
  clearOutput();
  setFormEnabled(true);
  setStatus(status, () => t('unopened'));
  const focused = document.activeElement;
  if (focused === cancel || (focused instanceof Node && output.contains(focused))) file.focus();
}

function fillWorks() {
  works.replaceChildren(
    ...openWorks.map((work, index) => {
      const option = document.createElement('option');
      option.value = String(index);
      option.textContent = work.title;
      return option;
    }),
  );
  works.value = String(current);
}

function fillVersions() {
  const kept = versions.value;
  const archive = openWorks[current]?.archive;
  const whole = document.createElement('option');
  whole.value = '';
  whole.textContent = t('archived');
  const moments = archive ? momentsInOrder(archive.data.versions) : [];
  versions.replaceChildren(
    whole,
    ...moments.map((moment) => {
      const option = document.createElement('option');
      option.value = moment.id;
      const name = moment.label !== '' ? moment.label : (MOMENT_KINDS[language][moment.kind] ?? moment.kind);
      option.textContent = `${name} — ${new Date(moment.createdAt).toISOString()}`;
      return option;
    }),
  );
  versions.value = moments.some((moment) => moment.id === kept) ? kept : '';
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, content?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (content !== undefined) node.textContent = content;
  return node;
}

function renderContributions(listing: ContributionListing | null) {
  if (listing === null) {
    contributions.replaceChildren(element('p', t('unavailableContributions')));
    return;
  }
  const line = element('p', `${listing.entries.length} ${t('verifiedContributions')} · ${listing.invalid} ${t('unverifiable')}`);
  const articles = listing.entries.map(({ entry, fingerprint, current, passage }) => {
    const article = element('article');
    const kind = element('p');
    kind.append(element('strong', CONTRIBUTION_WORDS[language][entry.kind]));
    article.append(element('h3', `${entry.name} — ${entry.sceneTitle}`), kind, element('p', t(current ? 'unchangedScene' : 'changedScene')));
    if (entry.version === 2 && entry.passage) {
      const state = passage === null || passage === undefined ? 'unavailablePassage' : passage.current ? 'unchangedPassage' : 'changedPassage';
      article.append(element('blockquote', entry.passage.quote), element('p', t(state)));
    }
    article.append(element('p', entry.body), element('small', `${t('key')} ${fingerprint}`));
    return article;
  });
  contributions.replaceChildren(line, ...articles);
}

function renderOpinions(state: ReviewState | null) {
  if (state === null) {
    publication.replaceChildren(element('p', t('unavailableOpinions')));
    return;
  }
  const line = element('p', `${state.entries.length} ${t('verifiedOpinions')} · ${state.invalid} ${t('unverifiable')}`);
  const articles = state.reviewers.map((reviewer) => {
    const article = element('article');
    article.append(element('h3', OPINION_WORDS[language][reviewer.status]), element('small', `${t('key')} ${reviewer.fingerprint}`));
    for (const tip of reviewer.tips) article.append(element('h4', tip.name), element('p', tip.body));
    return article;
  });
  publication.replaceChildren(line, ...articles);
}

function renderBlocks() {
  if (!ready || reconstruction === null) return;
  renderContributions(reconstruction.contributions);
  renderOpinions(reconstruction.publication);
}

async function reconstruct() {
  const controller = nextGeneration(main);
  const generation = main.generation;
  ready = false;
  clearOutput();
  output.setAttribute('aria-busy', 'true');
  setStatus(status, () => t('reconstructing'));
  cancel.disabled = false;
  const work = openWorks[current];
  const versionId = versions.value === '' ? undefined : versions.value;
  try {
    const result = await rebuildAtMoment(work.archive.data, versionId, controller.signal);
    if (generation !== main.generation) return;
    reconstruction = result;
    text.value = result.text;
    references.value = result.references;
    ready = true;
    renderBlocks();
    setDownloads();
    output.hidden = false;
    const count = work.archive.data.versions.length;
    setStatus(status, () => `${work.title} — ${count} ${t('markers')} — SHA-256 ${work.archive.hash}`);
  } catch {
    if (generation === main.generation) setStatus(status, () => t('unavailableVersion'));
  } finally {
    if (generation === main.generation) {
      output.removeAttribute('aria-busy');
      cancel.disabled = true;
      main.controller = null;
    }
  }
}

async function openSubmitted() {
  const chosen = file.files?.[0];
  const codeText = code.value;
  resetPage();
  const controller = nextGeneration(main);
  const generation = main.generation;
  setFormEnabled(false);
  setStatus(status, () => t('checking'));
  try {
    if (chosen === undefined) throw new Error('VELM_INVALID_ARCHIVE');
    const opened = await openCopy(chosen, codeText, controller.signal);
    if (generation !== main.generation) return;
    if (opened.kind === 'library') {
      openWorks = opened.workshop.books.map((book) => ({ title: book.archive.title, archive: book.archive }));
      current = opened.workshop.books.findIndex((book) => book.id === opened.workshop.activeId);
      fillWorks();
      workChoice.hidden = false;
    } else {
      openWorks = [{ title: opened.archive.title, archive: opened.archive }];
      current = 0;
    }
    fillVersions();
    code.value = '';
    setFormEnabled(true);
    void reconstruct();
  } catch {
    if (generation !== main.generation) return;
    resetPage();
    setStatus(status, () => t('rejectedArchive'));
  }
}

// ---------------------------------------------------------------------------
// Seal

let sealResult: { check: SealCheck; expected: string } | null = null;

function setSealEnabled(enabled: boolean) {
  for (const field of [sealFile, sealManuscript, sealKey, sealJournal]) field.disabled = !enabled;
  sealVerify.disabled = !enabled;
}

function resetSeal() {
  nextGeneration(seal);
  seal.controller = null;
  sealResult = null;
  setSealEnabled(true);
  setStatus(sealStatus, () => t('noSeal'));
}

function sealLines({ check, expected }: { check: SealCheck; expected: string }): string {
  const identity = expected === '' ? 'identityUnverified' : expected === check.fingerprint ? 'expectedKeyMatches' : 'expectedKeyDiffers';
  const words = SEAL_WORDS[language];
  return [
    `${t('validSignature')} — ${t(identity)}`,
    `${t('manuscriptMatch')}: ${words[check.manuscript]}`,
    `${t('journalMatch')}: ${words[check.journal]}`,
    `${t('key')}: ${check.fingerprint}`,
    t('noAnchor'),
  ].join('\n');
}

const HEX_KEY = /^[0-9a-f]{64}$/;

async function sealSubmitted() {
  resetSeal();
  const generation = seal.generation;
  const expected = sealKey.value.trim();
  const journal = sealJournal.checked;
  const archive = journal && current >= 0 ? openWorks[current].archive.data : null;
  const chosenSeal = sealFile.files?.[0];
  const chosenManuscript = sealManuscript.files?.[0];
  setSealEnabled(false);
  setStatus(sealStatus, () => t('checkingSeal'));
  try {
    const refused =
      chosenSeal === undefined ||
      chosenSeal.size > SEAL_FILE_BYTES ||
      (chosenManuscript !== undefined && chosenManuscript.size > SEAL_MANUSCRIPT_BYTES) ||
      (journal && archive === null) ||
      (expected !== '' && !HEX_KEY.test(expected));
    if (refused) throw new Error('VELM_INVALID_GENESIS');
    const parsed = parseSealFile(new Uint8Array(await chosenSeal.arrayBuffer()));
    const manuscript = chosenManuscript ? new Uint8Array(await chosenManuscript.arrayBuffer()) : null;
    const check = await verifySeal(parsed, manuscript, archive);
    if (generation !== seal.generation) return;
    if (!check.signature) throw new Error('VELM_INVALID_GENESIS');
    sealResult = { check, expected };
    const shown = sealResult;
    setStatus(sealStatus, () => sealLines(shown));
  } catch {
    if (generation === seal.generation) setStatus(sealStatus, () => t('rejectedSeal'));
  } finally {
    if (generation === seal.generation) setSealEnabled(true);
  }
}

// ---------------------------------------------------------------------------
// Receipt

function setReceiptEnabled(enabled: boolean) {
  for (const field of [receiptFile, receiptArchive, receiptSeal]) field.disabled = !enabled;
  receiptVerify.disabled = !enabled;
  receiptCancel.disabled = enabled;
  if (enabled) receiptForm.removeAttribute('aria-busy');
  else receiptForm.setAttribute('aria-busy', 'true');
}

function resetReceipt() {
  nextGeneration(receipt);
  receipt.controller = null;
  setReceiptEnabled(true);
  receiptWarning.hidden = false;
  setStatus(receiptStatus, () => t('noReceipt'));
}

async function receiptSubmitted() {
  resetReceipt();
  const controller = nextGeneration(receipt);
  const generation = receipt.generation;
  const chosen = [receiptFile.files?.[0], receiptArchive.files?.[0], receiptSeal.files?.[0]] as const;
  setReceiptEnabled(false);
  setStatus(receiptStatus, () => t('checkingReceipt'));
  try {
    const [receiptBlob, archiveBlob, sealBlob] = chosen;
    if (receiptBlob === undefined || archiveBlob === undefined) throw new Error('VELM_RECOVERY_MISSING_RECEIPT_INPUT');
    const result = await checkPermanentReceipt(receiptBlob, archiveBlob, sealBlob, controller.signal);
    if (generation !== receipt.generation || controller.signal.aborted) return;
    const files = result.receipt.files.map((entry) => ({ kind: entry.kind, sha256: entry.sha256 }));
    setStatus(receiptStatus, () =>
      [
        t('validReceipt'),
        t('matchingReceipt'),
        ...files.flatMap((entry) => [t(entry.kind === 'archive' ? 'receiptArchiveChecked' : 'receiptSealChecked'), `SHA-256: ${entry.sha256}`]),
        t('receiptWarning'),
      ].join('\n'),
    );
    receiptWarning.hidden = true;
  } catch {
    if (generation === receipt.generation && !controller.signal.aborted) setStatus(receiptStatus, () => t('rejectedReceipt'));
  } finally {
    if (generation === receipt.generation) {
      setReceiptEnabled(true);
      receipt.controller = null;
    }
  }
}

function emptyReceiptInputs() {
  for (const field of [receiptFile, receiptArchive, receiptSeal]) field.value = '';
}

// ---------------------------------------------------------------------------
// Language

function applyLanguage(next: ReaderLanguage) {
  language = next;
  document.documentElement.lang = next;
  for (const node of document.querySelectorAll<HTMLElement>('[data-copy]')) {
    const key = node.dataset.copy as CopyKey;
    if (Object.hasOwn(COPY[next], key)) node.textContent = COPY[next][key];
  }
  for (const [line, render] of statusRenders) line.textContent = render();
  if (openWorks.length > 0) fillVersions();
  renderBlocks();
}

// ---------------------------------------------------------------------------
// Wiring

function leave() {
  resetPage();
  resetReceipt();
  emptyReceiptInputs();
  file.value = '';
  code.value = '';
  for (const field of [sealFile, sealManuscript, sealKey]) field.value = '';
  sealJournal.checked = false;
}

form.addEventListener('submit', (event) => {
  event.preventDefault();
  if (!verify.disabled) void openSubmitted();
});
file.addEventListener('change', resetPage);
code.addEventListener('input', resetPage);
for (const control of [cancel, close]) {
  control.addEventListener('click', () => {
    resetPage();
    resetReceipt();
    emptyReceiptInputs();
    file.value = '';
    code.value = '';
  });
}
versions.addEventListener('change', () => {
  if (current >= 0) void reconstruct();
});
works.addEventListener('change', () => {
  const index = Number(works.value);
  if (!Number.isInteger(index) || index < 0 || index >= openWorks.length) return;
  current = index;
  resetSeal();
  versions.value = '';
  fillVersions();
  void reconstruct();
});
download.addEventListener('click', () => {
  if (!ready || !reconstruction || reconstruction.text === '') return;
  void saveFile(reconstruction.text, 'text/markdown;charset=utf-8', language === 'fr' ? 'manuscrit.md' : 'manuscript.md').catch(() => undefined);
});
downloadReferences.addEventListener('click', () => {
  if (!ready || !reconstruction || reconstruction.references === '') return;
  void saveFile(reconstruction.references, 'application/json', 'references.json').catch(() => undefined);
});

sealForm.addEventListener('submit', (event) => {
  event.preventDefault();
  if (!sealVerify.disabled) void sealSubmitted();
});
sealForm.addEventListener('input', resetSeal);
sealForm.addEventListener('change', resetSeal);

receiptForm.addEventListener('submit', (event) => {
  event.preventDefault();
  if (!receiptVerify.disabled) void receiptSubmitted();
});
receiptForm.addEventListener('change', resetReceipt);
receiptCancel.addEventListener('click', resetReceipt);
receiptClose.addEventListener('click', () => {
  resetReceipt();
  emptyReceiptInputs();
});

languageSelect.addEventListener('change', () => applyLanguage(languageSelect.value === 'en' ? 'en' : 'fr'));
window.addEventListener('pagehide', leave);

languageSelect.value = 'fr';
leave();
applyLanguage('fr');
document.body.dataset.ready = 'true';
