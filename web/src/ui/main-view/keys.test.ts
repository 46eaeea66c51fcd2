import { describe, expect, it } from 'vitest';
import { keyAction, movedBeyondSlop, type KeyFacts } from './keys';

const calm: KeyFacts = {
  key: '',
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  defaultPrevented: false,
  escapeOwned: false,
  selectMenuOpen: false,
  inlineActionOpen: false,
  panelOpen: false,
  panelBusy: false,
  targetEditableInPanel: false,
  searchOffered: true,
};

describe('global keys', () => {
  it.each<[string, Partial<KeyFacts>, ReturnType<typeof keyAction>]>([
    ['Escape without panel clears the notice only', { key: 'Escape' }, { kind: 'escape', closePanel: false }],
    ['Escape with a panel closes it', { key: 'Escape', panelOpen: true }, { kind: 'escape', closePanel: true }],
    ['Escape with a busy panel still closes it', { key: 'Escape', panelOpen: true, panelBusy: true }, { kind: 'escape', closePanel: true }],
    ['Escape in an inline form, a row menu or a drag is theirs', { key: 'Escape', panelOpen: true, escapeOwned: true }, undefined],
    ['Escape while a select menu is open is the menu’s', { key: 'Escape', panelOpen: true, selectMenuOpen: true }, undefined],
    ['Ctrl+S saves', { key: 's', ctrlKey: true }, { kind: 'save' }],
    ['Cmd+S saves', { key: 's', metaKey: true }, { kind: 'save' }],
    ['Ctrl+Shift+S (upper case) saves', { key: 'S', ctrlKey: true }, { kind: 'save' }],
    ['Ctrl+S saves even in an inline form', { key: 's', ctrlKey: true, inlineActionOpen: true, panelOpen: true }, { kind: 'save' }],
    ['a plain s is typing', { key: 's' }, undefined],
    ['Ctrl+F in the manuscript opens the search', { key: 'f', ctrlKey: true }, { kind: 'search' }],
    ['Ctrl+F is the browser’s while there is no search panel', { key: 'f', ctrlKey: true, searchOffered: false }, undefined],
    ['Cmd+F (upper case) opens the search', { key: 'F', metaKey: true }, { kind: 'search' }],
    ['Ctrl+F beside a quiet panel opens the search', { key: 'f', ctrlKey: true, panelOpen: true }, { kind: 'search' }],
    ['Ctrl+Alt+F is not the search', { key: 'f', ctrlKey: true, altKey: true }, undefined],
    ['Ctrl+F already handled is left alone', { key: 'f', ctrlKey: true, defaultPrevented: true }, undefined],
    ['Ctrl+F with an inline form is left to the browser', { key: 'f', ctrlKey: true, inlineActionOpen: true }, undefined],
    ['Ctrl+F while the panel holds typed text is left to the browser', { key: 'f', ctrlKey: true, panelOpen: true, panelBusy: true }, undefined],
    ['Ctrl+F in a field of the panel is left to the browser', { key: 'f', ctrlKey: true, panelOpen: true, targetEditableInPanel: true }, undefined],
    ['F alone is typing', { key: 'f' }, undefined],
  ])('%s', (_name, facts, expected) => {
    expect(keyAction({ ...calm, ...facts })).toEqual(expected);
  });
});

describe('selection drags', () => {
  it.each([
    [null, { x: 50, y: 50 }, false],
    [{ x: 10, y: 10 }, { x: 10, y: 10 }, false],
    [{ x: 10, y: 10 }, { x: 14, y: 10 }, false],
    [{ x: 10, y: 10 }, { x: 13, y: 13 }, true],
    [{ x: 10, y: 10 }, { x: 10, y: 40 }, true],
  ])('from %j to %j moved beyond the slop: %s', (down, up, expected) => {
    expect(movedBeyondSlop(down, up)).toBe(expected);
  });
});
