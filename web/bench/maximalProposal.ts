// The largest proposal the exchange takes, for the assistance benchmarks: 100 edits of one scene part,
// 40 observations of 3,000 units, 256,000 units of observations and replacements in all.
const PARAGRAPH =
  'Le soir tombait sur la vallée ; Élise relut la lettre, hésita, puis la plia en quatre. « Où irons-nous ? » ' +
  'demanda-t-elle. Personne ne répondit. Les fenêtres de l’école étaient éteintes, et le vent d’été portait ';
export const EDITS = 100;
export const OBSERVATIONS = 40;
const OBSERVATION_UNITS = 3_000;
const REPLACEMENT_UNITS = (256_000 - OBSERVATIONS * OBSERVATION_UNITS) / EDITS;

/** `units` units of French prose. */
export const fill = (units: number) => PARAGRAPH.repeat(Math.ceil(units / PARAGRAPH.length)).slice(0, units);

/** The answer's text for `requestId` about the scene part "s1" holding `text`: one word replaced in every hundredth. */
export function maximalProposal(text: string): (requestId: string) => string {
  const ranges: Array<{ from: number; to: number }> = [];
  for (let k = 0; k < EDITS; k += 1) {
    const from = text.indexOf(' ', k * Math.floor(text.length / EDITS)) + 1;
    ranges.push({ from, to: text.indexOf(' ', from) });
  }
  return (requestId) =>
    JSON.stringify({
      requestId,
      observations: Array.from({ length: OBSERVATIONS }, (_, i) => ({
        kind: ['language', 'continuity', 'style'][i % 3],
        partId: 's1',
        text: fill(OBSERVATION_UNITS),
      })),
      edits: ranges.map(({ from, to }) => ({ partId: 's1', from, to, replacement: fill(REPLACEMENT_UNITS) })),
    });
}
