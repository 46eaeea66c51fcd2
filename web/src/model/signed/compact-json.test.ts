import { describe, expect, it } from 'vitest';
import { compactBytes, compactJson, type CompactValue } from './compact-json';

describe('compactJson', () => {
  it.each<[string, CompactValue, string]>([
    ['an array without white space', [1, 'a', true, false, []], '[1,"a",true,false,[]]'],
    ['members in insertion order', { b: 1, a: { d: 'x', c: [] } }, '{"b":1,"a":{"d":"x","c":[]}}'],
    ['members without a value left out', { a: undefined, b: 2, c: undefined }, '{"b":2}'],
    ['integers in plain digits', [0, -0, -12, 8_640_000_000_000_000], '[0,0,-12,8640000000000000]'],
    ['quote and backslash escaped', ['a"b\\c'], '["a\\"b\\\\c"]'],
    ['the five short escapes', ['\b\f\n\r\t'], '["\\b\\f\\n\\r\\t"]'],
    ['other controls as lower-case \\u', ['\u0000\u0001\u001f\u000b'], '["\\u0000\\u0001\\u001f\\u000b"]'],
    ['unpaired surrogates as lower-case \\u', ['\ud83d', '\udca9x', 'a\udbff'], '["\\ud83d","\\udca9x","a\\udbff"]'],
    ['a surrogate pair, DEL, slash and line separators as themselves', ['💩\u007f/\u2028\u2029é'], '["💩\u007f/\u2028\u2029é"]'],
  ])('writes %s', (_name, value, text) => {
    expect(compactJson(value)).toBe(text);
  });

  it.each<[string, unknown]>([
    ['a fraction', [1.5]],
    ['an unsafe integer', [2 ** 53]],
    ['null', [null]],
    ['a missing array element', [undefined]],
    ['a function', [() => 1]],
  ])('refuses %s', (_name, value) => {
    expect(() => compactJson(value as CompactValue)).toThrow(TypeError);
  });

  it('encodes the text as UTF-8', () => {
    expect([...compactBytes(['é💩'])]).toEqual([0x5b, 0x22, 0xc3, 0xa9, 0xf0, 0x9f, 0x92, 0xa9, 0x22, 0x5d]);
  });
});
