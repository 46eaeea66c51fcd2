// The reading view's check of a printable screenplay page, with Chromium's own HTML parser.
import { describe, expect, it } from 'vitest';
import { pageApi, watchedPage } from './browser';
import { testPage } from './testBundle';

const setup = testPage('e2e/pages/screenplay-page-entry.ts');

type Api = {
  check(html: string): { paper: string; style: string } | { error: string };
  checkBytes(bytes: number[]): { paper: string; style: string } | { error: string };
};
const call = pageApi<Api>('velmScreenplayPageTest');

const SHEET = '.screenplay-paper{font:12pt "Courier New",monospace}.screenplay-paper p{margin:0}';
const PAPER = '<main class="screenplay-paper"><section class="title-page"><p>TITRE</p></section><section class="script-page"><p class="action">Il <em>entre</em>, <strong>vite</strong>, <u>seul</u>.</p><div class="dual"><div><p class="character">A</p></div></div><span class="x">.</span></section></main>';
const page = (style: string, paper: string, laterInHead = '') =>
  `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>T</title><style>${style}</style>${laterInHead}</head><body style="margin:0">${paper}</body></html>`;

describe('the screenplay page check in Chromium', () => {
  it('keeps the paper and the first style sheet of a sound page', async () => {
    const watched = await watchedPage(await setup.browser.newContext());
    await watched.page.goto(`${setup.bundle.url}/`);
    expect(await call(watched.page, 'check', page(SHEET, PAPER, '<style>.second{}</style>'))).toEqual({ paper: PAPER, style: SHEET });
    // The head's first style element, even when the body holds another one before the paper.
    expect(await call(watched.page, 'check', page(SHEET, `<style>p{}</style>${PAPER}`))).toEqual({ paper: PAPER, style: SHEET });
    const longest = `p{}${' '.repeat(7997)}`;
    expect(await call(watched.page, 'check', page(longest, PAPER))).toEqual({ paper: PAPER, style: longest });
    watched.assertClean();
    await watched.page.context().close();
  });

  it.each([
    ['no paper', page(SHEET, '<main class="other"></main>')],
    ['no style', `<!doctype html><html><head></head><body>${PAPER}</body></html>`],
    ['a style only in the body', `<!doctype html><html><head></head><body><style>${SHEET}</style>${PAPER}</body></html>`],
    ['a style of 8001 characters', page(`p{}${' '.repeat(7998)}`, PAPER)],
    ['@import', page('@IMPORT "x.css";', PAPER)],
    ['url(', page('p{background:url(x.png)}', PAPER)],
    ['URL ( in capitals', page('p{background:URL (x.png)}', PAPER)],
    ['url and a line break before (', page('p{background:url\n(x.png)}', PAPER)],
    ['a closing angle bracket', page('p>em{}', PAPER)],
    ['an image', page(SHEET, '<main class="screenplay-paper"><p><img class="x"></p></main>')],
    ['a link', page(SHEET, '<main class="screenplay-paper"><p><a class="x">x</a></p></main>')],
    ['a script', page(SHEET, '<main class="screenplay-paper"><script>1</script></main>')],
    ['a style attribute', page(SHEET, '<main class="screenplay-paper"><p style="color:red">x</p></main>')],
    ['an id on the paper', page(SHEET, '<main class="screenplay-paper" id="m"></main>')],
    ['an event handler', page(SHEET, '<main class="screenplay-paper"><span class="a" onclick="x()">x</span></main>')],
  ])('refuses a page with %s', async (_, html) => {
    const watched = await watchedPage(await setup.browser.newContext());
    await watched.page.goto(`${setup.bundle.url}/`);
    expect(await call(watched.page, 'check', html)).toEqual({ error: 'VELM_EXPORT_FAILED' });
    watched.assertClean();
    await watched.page.context().close();
  });

  it('refuses bytes that are not UTF-8', async () => {
    const watched = await watchedPage(await setup.browser.newContext());
    await watched.page.goto(`${setup.bundle.url}/`);
    expect(await call(watched.page, 'checkBytes', [0x3c, 0xff, 0x3e])).toEqual({ error: 'VELM_EXPORT_FAILED' });
    watched.assertClean();
    await watched.page.context().close();
  });
});
