import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { fullscreenFace, runFullscreenClick, type FullscreenDocument } from './FullscreenToggle';
import { HOME_LINK_TEXTS, websiteFailedNotice } from './HomeLink';
import { EXAMPLE_SOURCE_URL, WEBSITE_HOST, WEBSITE_URL } from '../../shell/buildSettings';

describe('fullscreenFace', () => {
  it.each([
    ['fr', false, 'Passer en plein écran', '⛶'],
    ['fr', true, 'Quitter le plein écran · Échap', '⤢'],
    ['en', false, 'Enter full screen', '⛶'],
    ['en', true, 'Leave full screen · Esc', '⤢'],
  ] as const)('%s, full screen %s', (language, state, label, glyph) => {
    expect(fullscreenFace(language, state)).toEqual({ label, glyph });
  });
});

function fakeDocument(full: boolean, failure?: unknown) {
  const calls: string[] = [];
  const act = (name: string) => async () => {
    calls.push(name);
    if (failure !== undefined) throw failure;
  };
  const document: FullscreenDocument = {
    fullscreenElement: full ? ({} as Element) : null,
    documentElement: { requestFullscreen: act('request') },
    exitFullscreen: act('exit'),
  };
  return { document, calls };
}

describe('runFullscreenClick', () => {
  it.each([
    ['desktop, windowed: enters', false, true],
    ['desktop, full screen: leaves', true, false],
  ])('%s', async (_name, state, next) => {
    const leaves: boolean[] = [];
    const { document, calls } = fakeDocument(false);
    const result = await runFullscreenClick({ packaged: true, state, document, toggle: async (leave) => leaves.push(leave) });
    expect(result).toBe(next);
    expect(leaves).toEqual([state]);
    expect(calls).toEqual([]);
  });

  it('desktop: a refused command rejects and leaves the state to the listeners', async () => {
    const { document } = fakeDocument(false);
    await expect(
      runFullscreenClick({ packaged: true, state: false, document, toggle: () => Promise.reject('VELM_WINDOW_MISSING') }),
    ).rejects.toBe('VELM_WINDOW_MISSING');
  });

  it.each([
    ['web, no full-screen element: asks for it', false, ['request']],
    ['web, a full-screen element: leaves it', true, ['exit']],
  ])('%s', async (_name, full, expected) => {
    const { document, calls } = fakeDocument(full);
    const toggle = () => Promise.reject(new Error('the host is not asked in the web build'));
    expect(await runFullscreenClick({ packaged: false, state: false, document, toggle })).toBeUndefined();
    expect(calls).toEqual(expected);
  });

  it('web: a refused request rejects', async () => {
    const { document } = fakeDocument(false, new TypeError('Permissions check failed'));
    await expect(runFullscreenClick({ packaged: false, state: false, document })).rejects.toThrow('Permissions check failed');
  });
});

describe('home link settings', () => {
  const settings = JSON.parse(readFileSync(new URL('../../../../config/settings.json', import.meta.url), 'utf8'));

  it('takes the site and the sample source page from the build settings', () => {
    expect(WEBSITE_URL).toBe(settings.websiteUrl);
    expect(EXAMPLE_SOURCE_URL).toBe(settings.exampleSourceUrl);
    for (const address of [WEBSITE_URL, EXAMPLE_SOURCE_URL]) expect(new URL(address).protocol).toBe('https:');
    expect(WEBSITE_HOST).toBe(new URL(settings.websiteUrl).hostname);
  });

  it.each([
    ['fr', 'Le site n’a pas pu être ouvert. Retrouvez-le sur velm.example.'],
    ['en', 'The website could not be opened. Visit velm.example.'],
  ] as const)('names the host in the %s notice', (language, text) => {
    expect(websiteFailedNotice(language, 'velm.example')).toBe(text);
  });

  it('labels the link in both languages', () => {
    expect(HOME_LINK_TEXTS.fr.label).toBe('Velm — site officiel');
    expect(HOME_LINK_TEXTS.en.label).toBe('Velm — official website');
  });
});
