import { describe, expect, it } from 'vitest';
import { validateReleaseManifest } from './manifest';

const HEX = 'a'.repeat(64);
const asset = (path: string, extra: Record<string, unknown> = {}) => ({ path, sha256: HEX, type: 'text/plain;charset=utf-8', ...extra });
const base = [asset('/index.html'), asset('/manifest.webmanifest'), asset('/chunk-ab12cd34.js')];
const manifestOf = (assets: unknown[], fields: Record<string, unknown> = {}) => ({ version: 1, id: 'b'.repeat(64), assets, ...fields });
const filler = (count: number) => Array.from({ length: count }, (_, i) => asset(`/file-${i}.js`));

describe('validateReleaseManifest', () => {
  it.each([
    ['3 assets, the fewest', base],
    ['64 assets, the most', [...base, ...filler(61)]],
    ['every extension', [...base, ...['html', 'css', 'png', 'svg', 'webmanifest', 'txt', 'woff2'].map((ext) => asset(`/x_Y-9.${ext}`))]],
    ['a type of 100 characters', [...base.slice(0, 2), asset('/a.js', { type: 't'.repeat(100) })]],
  ])('accepts %s', (_name, assets) => {
    const manifest = validateReleaseManifest(manifestOf(assets));
    expect(manifest.assets.map((a) => a.path)).toEqual(assets.map((a) => a.path));
  });

  it('answers only the named fields', () => {
    const manifest = validateReleaseManifest(manifestOf([...base.slice(0, 2), asset('/a.js', { note: 'x' })], { note: 'y' }));
    expect(manifest).toEqual({ version: 1, id: 'b'.repeat(64), assets: [...base.slice(0, 2), asset('/a.js')] });
  });

  it.each([
    ['not an object', null],
    ['an array', [base]],
    ['version 2', manifestOf(base, { version: 2 })],
    ['version "1"', manifestOf(base, { version: '1' })],
    ['an id of 63 digits', manifestOf(base, { id: 'b'.repeat(63) })],
    ['an id with an upper-case digit', manifestOf(base, { id: 'B' + 'b'.repeat(63) })],
    ['assets not an array', manifestOf({ 0: base[0] } as unknown as unknown[])],
    ['2 assets', manifestOf(base.slice(0, 2))],
    ['65 assets', manifestOf([...base, ...filler(62)])],
  ])('refuses the release: %s', (_name, value) => {
    expect(() => validateReleaseManifest(value)).toThrow('VELM_INVALID_SHELL_RELEASE');
  });

  it.each([
    ['an entry that is not an object', 'x'],
    ['a path with a subfolder', asset('/recovery/index.html')],
    ['a path without a leading slash', asset('index.js')],
    ['a bare slash', asset('/')],
    ['a name without characters', asset('/.js')],
    ['a path with a dot in its name', asset('/a.b.js')],
    ['an extension outside the list', asset('/a.json')],
    ['an upper-case extension', asset('/a.JS')],
    ['a non-ASCII letter', asset('/é.js')],
    ['a query string', asset('/a.js?v=1')],
    ['an upper-case digit in a digest', asset('/a.js', { sha256: 'A' + 'a'.repeat(63) })],
    ['a digest of 65 digits', asset('/a.js', { sha256: 'a'.repeat(65) })],
    ['an empty type', asset('/a.js', { type: '' })],
    ['a type of 101 characters', asset('/a.js', { type: 't'.repeat(101) })],
    ['a type holding a line feed', asset('/a.js', { type: 'text/plain\nX-Injected: 1' })],
    ['a type holding a carriage return', asset('/a.js', { type: 'text/plain\rX-Injected: 1' })],
    ['a type that is not text', asset('/a.js', { type: 7 })],
    ['a repeated path', asset('/index.html')],
  ])('refuses an asset: %s', (_name, entry) => {
    expect(() => validateReleaseManifest(manifestOf([...base, entry]))).toThrow('VELM_INVALID_SHELL_ASSET');
  });

  it.each([
    ['"/index.html"', [asset('/manifest.webmanifest'), asset('/a.js'), asset('/b.js')]],
    ['"/manifest.webmanifest"', [asset('/index.html'), asset('/a.js'), asset('/b.js')]],
  ])('refuses a release without %s', (_name, assets) => {
    expect(() => validateReleaseManifest(manifestOf(assets))).toThrow('VELM_INCOMPLETE_SHELL_RELEASE');
  });

  it('checks the release fields before the entries, and the entries before the required paths', () => {
    expect(() => validateReleaseManifest(manifestOf([asset('/a/b.js'), asset('/c.js')]))).toThrow('VELM_INVALID_SHELL_RELEASE');
    expect(() => validateReleaseManifest(manifestOf([asset('/a.js'), asset('/b.js'), asset('/c/d.js')]))).toThrow(
      'VELM_INVALID_SHELL_ASSET',
    );
  });
});
