import { afterEach, describe, expect, it } from 'vitest';
import {
  FULLSCREEN_EVENT,
  announcedFullscreen,
  fullscreenKeyAction,
  installFullscreenKeys,
  resetWritingFullscreen,
  toggleWritingFullscreen,
  writingFullscreen,
} from './fullscreen';

const key = (name: string, extra: Partial<KeyboardEvent> = {}) => ({
  key: name,
  repeat: false,
  defaultPrevented: false,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...extra,
});

describe('fullscreenKeyAction', () => {
  it.each([
    ['F11', key('F11'), false, 'toggle'],
    ['F11 with a panel open', key('F11'), true, 'toggle'],
    ['Escape', key('Escape'), false, 'leave'],
    ['Escape with a panel or inline action open', key('Escape'), true, undefined],
    ['a held-down F11', key('F11', { repeat: true }), false, undefined],
    ['a repeated Escape', key('Escape', { repeat: true }), false, undefined],
    ['F11 already handled', key('F11', { defaultPrevented: true }), false, undefined],
    ['Escape already handled', key('Escape', { defaultPrevented: true }), false, undefined],
    ['Shift+F11', key('F11', { shiftKey: true }), false, undefined],
    ['Alt+F11', key('F11', { altKey: true }), false, undefined],
    ['Ctrl+F11', key('F11', { ctrlKey: true }), false, undefined],
    ['Meta+F11', key('F11', { metaKey: true }), false, undefined],
    ['Shift+Escape', key('Escape', { shiftKey: true }), false, undefined],
    ['F10', key('F10'), false, undefined],
    ['the letter f', key('f'), false, undefined],
  ])('%s', (_name, event, panelOpen, expected) => {
    expect(fullscreenKeyAction(event, panelOpen)).toBe(expected);
  });
});

type Scope = EventTarget & { __VELM_INVOKE__?: unknown };

function hostScope(answer: (args: unknown) => Promise<unknown>) {
  const scope = new EventTarget() as Scope;
  const calls: unknown[][] = [];
  const announced: unknown[] = [];
  scope.__VELM_INVOKE__ = (...args: unknown[]) => {
    calls.push(args);
    return answer(args[1]);
  };
  scope.addEventListener(FULLSCREEN_EVENT, (event) => announced.push((event as CustomEvent).detail));
  return { scope, calls, announced };
}

afterEach(() => resetWritingFullscreen());

describe('toggleWritingFullscreen', () => {
  it('follows the host through enter, toggle back, and leave while windowed', async () => {
    const { scope, calls, announced } = hostScope(async () => null);
    const steps: [boolean, boolean][] = [
      [false, true],
      [false, false],
      [true, false],
      [false, true],
      [true, false],
    ];
    for (const [leave, expected] of steps) {
      expect(await toggleWritingFullscreen(leave, scope)).toBeNull();
      expect(writingFullscreen()).toBe(expected);
    }
    expect(calls).toEqual(steps.map(([leave]) => ['writing_fullscreen', { leave }]));
    expect(announced).toEqual(steps.map(([, fullscreen]) => ({ fullscreen })));
  });

  it('answers the host answer as it is', async () => {
    const { scope } = hostScope(async () => ({ fullscreen: true }));
    expect(await toggleWritingFullscreen(false, scope)).toEqual({ fullscreen: true });
  });

  it.each([
    ['a bare code', () => Promise.reject('VELM_WINDOW_MISSING'), 'VELM_WINDOW_MISSING'],
    ['an Error from the webview', () => Promise.reject(new Error('Failed to set full screen')), 'Failed to set full screen'],
  ])('a refusal (%s) changes neither the flag nor the button', async (_name, answer, text) => {
    const { scope, announced } = hostScope(async () => null);
    await toggleWritingFullscreen(false, scope);
    scope.__VELM_INVOKE__ = answer;
    await expect(toggleWritingFullscreen(true, scope)).rejects.toBe(text);
    expect(writingFullscreen()).toBe(true);
    expect(announced).toEqual([{ fullscreen: true }]);
  });

  it('without a bridge only the page record changes', async () => {
    const scope = new EventTarget();
    const announced: unknown[] = [];
    scope.addEventListener(FULLSCREEN_EVENT, (event) => announced.push((event as CustomEvent).detail));
    expect(await toggleWritingFullscreen(false, scope)).toBeUndefined();
    expect(await toggleWritingFullscreen(true, scope)).toBeUndefined();
    expect(announced).toEqual([{ fullscreen: true }, { fullscreen: false }]);
  });
});

describe('announcedFullscreen', () => {
  it.each([
    [{ fullscreen: true }, true],
    [{ fullscreen: false }, false],
    [{ fullscreen: 'true' }, undefined],
    [{ fullscreen: 1 }, undefined],
    [{}, undefined],
    [null, undefined],
    ['true', undefined],
  ])('detail %j', (detail, expected) => {
    expect(announcedFullscreen(new CustomEvent(FULLSCREEN_EVENT, { detail }))).toBe(expected);
  });
});

describe('installFullscreenKeys', () => {
  it.each([
    ['F11 toggles', key('F11'), false, [{ leave: false }]],
    ['Escape leaves', key('Escape'), false, [{ leave: true }]],
    ['Escape with an open panel is left alone', key('Escape'), true, []],
    ['Shift+F11 is left alone', key('F11', { shiftKey: true }), false, []],
    ['another key is left alone', key('Enter'), false, []],
  ])('%s', async (_name, facts, open, expected) => {
    const { scope, calls } = hostScope(async () => null);
    const target = scope as Scope & { document?: unknown };
    target.document = { querySelector: (selector: string) => (open && selector === '.panel, .inline-action' ? {} : null) };
    const remove = installFullscreenKeys(target as unknown as Window);
    const { defaultPrevented: _prevented, ...keyFacts } = facts;
    const event = Object.assign(new Event('keydown', { cancelable: true }), keyFacts);
    target.dispatchEvent(event);
    await Promise.resolve();
    remove();
    expect(calls).toEqual(expected.map((args) => ['writing_fullscreen', args]));
    expect(event.defaultPrevented).toBe(expected.length > 0);
  });

  it('ignores a refused key press', async () => {
    const { scope } = hostScope(() => Promise.reject('VELM_WINDOW_MISSING'));
    (scope as Scope & { document?: unknown }).document = { querySelector: () => null };
    const remove = installFullscreenKeys(scope as unknown as Window);
    scope.dispatchEvent(Object.assign(new Event('keydown', { cancelable: true }), { key: 'F11' }));
    await new Promise((done) => setTimeout(done, 0));
    remove();
    expect(writingFullscreen()).toBe(false);
  });
});
