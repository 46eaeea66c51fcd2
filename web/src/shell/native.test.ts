import { describe, expect, it } from 'vitest';
import { failureText, hasBridge, invokeNative, isPackaged, nativeCopies, nativeExport, nativeRelay, packagedRelease } from './native';
import { openWebsiteLink } from './website';

const RELEASE = 'ab'.repeat(32);

describe('page globals', () => {
  it.each([
    ['64 lowercase digits', RELEASE, true],
    ['63 digits', RELEASE.slice(1), false],
    ['upper-case digits', RELEASE.toUpperCase(), false],
    ['65 digits', `${RELEASE}0`, false],
    ['a number', 1234, false],
    ['absent', undefined, false],
    ['empty', '', false],
  ])('a release id of %s makes a packaged page: %s', (_name, value, packaged) => {
    expect(isPackaged({ __VELM_PACKAGED_RELEASE__: value })).toBe(packaged);
    expect(packagedRelease({ __VELM_PACKAGED_RELEASE__: value })).toBe(packaged ? value : '');
  });

  it('reads the host flags only at their exact values', () => {
    expect(nativeCopies({ __VELM_NATIVE_COPIES__: true })).toBe(true);
    expect(nativeCopies({ __VELM_NATIVE_COPIES__: 'true' })).toBe(false);
    expect(nativeExport({ __VELM_NATIVE_EXPORT__: false })).toBe(false);
    expect(nativeExport({ __VELM_NATIVE_EXPORT__: 1 })).toBe(false);
    expect(nativeRelay({ __VELM_NATIVE_RELAY__: 'wss://relay.example/relay' })).toBe('wss://relay.example/relay');
    expect(nativeRelay({ __VELM_NATIVE_RELAY__: 7 })).toBe('');
    expect(hasBridge({})).toBe(false);
  });
});

describe('invokeNative', () => {
  it('passes the command and its argument object, or none', async () => {
    const calls: unknown[][] = [];
    const scope = { __VELM_INVOKE__: async (...args: unknown[]) => (calls.push(args), null) };
    await invokeNative('finish_close', undefined, { scope });
    await invokeNative('writing_fullscreen', { leave: true }, { scope });
    expect(calls).toEqual([['finish_close'], ['writing_fullscreen', { leave: true }]]);
  });

  it.each([
    ['a bare code', 'VELM_WEBSITE_UNAVAILABLE', 'VELM_WEBSITE_UNAVAILABLE'],
    ['an Error carrying the code', new Error('VELM_COPY_BUSY'), 'VELM_COPY_BUSY'],
    ['an error-like object', { message: 'VELM_COPY_PERMISSION' }, 'VELM_COPY_PERMISSION'],
  ])('rejects with the bare string for %s', async (_name, failure, text) => {
    const scope = { __VELM_INVOKE__: () => Promise.reject(failure) };
    await expect(invokeNative('copy_write', {}, { scope })).rejects.toBe(text);
  });

  it('turns a synchronous throw of the bridge into the same rejection', async () => {
    const scope = {
      __VELM_INVOKE__: () => {
        throw new Error('VELM_NATIVE_BROKEN');
      },
    };
    await expect(invokeNative('copy_write', {}, { scope })).rejects.toBe('VELM_NATIVE_BROKEN');
  });

  it('without a bridge rejects with the caller code', async () => {
    await expect(invokeNative('copy_write', {}, { scope: {}, missing: 'VELM_COPY_UNAVAILABLE' })).rejects.toBe('VELM_COPY_UNAVAILABLE');
    expect(failureText(42)).toBe('42');
  });
});

describe('openWebsiteLink', () => {
  it.each([
    ['the host opened the site', async () => null, undefined],
    ['no bridge', undefined, 'VELM_WEBSITE_UNAVAILABLE'],
    ['the host refused', () => Promise.reject('VELM_WEBSITE_UNAVAILABLE'), 'VELM_WEBSITE_UNAVAILABLE'],
    ['the host answered something else', async () => ({ opened: true }), 'VELM_WEBSITE_UNCONFIRMED'],
    ['the host answered nothing', async () => undefined, 'VELM_WEBSITE_UNCONFIRMED'],
  ])('%s', async (_name, invoke, code) => {
    const calls: unknown[][] = [];
    const scope = invoke ? { __VELM_INVOKE__: (...args: unknown[]) => (calls.push(args), invoke()) } : {};
    const result = openWebsiteLink(scope);
    if (code === undefined) await expect(result).resolves.toBeUndefined();
    else await expect(result).rejects.toThrow(new Error(code));
    expect(calls).toEqual(invoke ? [['open_velm_website']] : []);
  });
});
