import { describe, expect, it } from 'vitest';
import { createPanelList } from '../panelList';
import { workshopPanels } from '../workshopPanels';
import { goalValid, goalValue, sessionMinutes, signedNumber, summaryText } from './progress';

// Intl writes French groups with a narrow no-break space.
const G = '\u202f';

describe('the word target', () => {
  it.each<[string, boolean, number | undefined]>([
    ['', true, undefined],
    ['1', true, 1],
    ['100000', true, 100_000],
    ['000100', true, 100],
    ['99999', true, 99_999],
    ['0', false, undefined],
    ['000000', false, undefined],
    ['100001', false, undefined],
    ['999999', false, undefined],
    ['1000000', false, undefined],
    ['1.5', false, undefined],
    ['1e3', false, undefined],
    [' 12', false, undefined],
    ['12 ', false, undefined],
    ['-5', false, undefined],
    ['+5', false, undefined],
    ['١٢', false, undefined],
    ['１２', false, undefined],
    ['0x10', false, undefined],
  ])('%j is valid: %s (value %s)', (goal, valid, value) => {
    expect(goalValid(goal)).toBe(valid);
    expect(goalValue(goal)).toBe(value);
  });
});

describe('the summary and the signed difference', () => {
  it.each<[number, string, 'fr' | 'en', string]>([
    [12, '', 'fr', '+12 mots'],
    [0, '', 'fr', '0 mots'],
    [-7, '', 'en', '-7 words'],
    [1234, '', 'en', '+1,234 words'],
    [1234, '', 'fr', `+1${G}234 mots`],
    [-1234, '', 'fr', `-1${G}234 mots`],
    [40, '500', 'en', '+40 / 500 words'],
    [40, '000100', 'en', '+40 / 100 words'],
    [40, '100000', 'fr', `+40 / 100${G}000 mots`],
    // An invalid target stays in the field and is left out of the summary.
    [40, '0', 'en', '+40 words'],
    [40, '1.5', 'fr', '+40 mots'],
    [40, ' 12', 'en', '+40 words'],
  ])('%d against %j in %s reads %j', (delta, goal, language, text) => {
    expect(summaryText(delta, goal, language)).toBe(text);
  });

  it('puts "+" only before a positive difference', () => {
    expect([5, 0, -5].map((value) => signedNumber(value, 'en'))).toEqual(['+5', '0', '-5']);
  });
});

describe('the session minutes', () => {
  it.each<[number, number]>([
    [0, 0],
    [59_999, 0],
    [60_000, 1],
    [119_999, 1],
    [3_600_000, 60],
    // A clock set back never gives negative minutes.
    [-90_000, 0],
  ])('%d ms after the start is %d min', (elapsed, minutes) => {
    const started = 1_700_000_000_000;
    expect(sessionMinutes(started, started + elapsed)).toBe(minutes);
  });
});

it('offers the panel `session` in the workshop', () => {
  expect(createPanelList(workshopPanels()).offered('session')).toBe(true);
});
