import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import { checkRemoteUpdate, touchesOnlyTexts, trialMergeCopy } from './remote-update';
import { buildSceneMap, initializeWork, readWork, workMapOf } from './work';

/** A work of two scenes with some typing and a deletion behind it, as a device holds it. */
function work(): Y.Doc {
  const document = new Y.Doc();
  initializeWork(document, 'Les Marées', 'Chapitre I', 'Première scène');
  const scenes = workMapOf(document).get('scenes') as Y.Array<Y.Map<unknown>>;
  scenes.push([buildSceneMap(crypto.randomUUID(), 'Deuxième', 'Chapitre I', 'Le port.')]);
  const text = scenes.get(0).get('text') as Y.Text;
  text.insert(0, 'Il pleuvait sur la mer.');
  text.delete(3, 5);
  return document;
}

const scenesOf = (document: Y.Doc) => workMapOf(document).get('scenes') as Y.Array<Y.Map<unknown>>;
const textOf = (document: Y.Doc, index = 0) => scenesOf(document).get(index).get('text') as Y.Text;

/** What a peer that started from `document` sends after `change`. */
function updateAfter(document: Y.Doc, change: (peer: Y.Doc) => void): Uint8Array {
  const peer = new Y.Doc();
  Y.applyUpdate(peer, Y.encodeStateAsUpdate(document));
  const vector = Y.encodeStateVector(peer);
  change(peer);
  return Y.encodeStateAsUpdate(peer, vector);
}

const codeOf = (run: () => unknown) => {
  try {
    run();
    return 'accepted';
  } catch (error) {
    return (error as Error).message;
  }
};

describe('the check of a received update', () => {
  it.each([
    ['typing in a scene', (peer: Y.Doc) => textOf(peer).insert(2, 'x'), true, 'accepted'],
    ['deleting text in another scene', (peer: Y.Doc) => textOf(peer, 1).delete(0, 3), true, 'accepted'],
    ['typing and deleting in one go', (peer: Y.Doc) => peer.transact(() => (textOf(peer).insert(0, 'Oh. '), textOf(peer, 1).delete(1, 1))), true, 'accepted'],
    ['a new scene', (peer: Y.Doc) => scenesOf(peer).push([buildSceneMap(crypto.randomUUID(), 'Trois', 'Chapitre I', '')]), false, 'accepted'],
    ['a renamed work', (peer: Y.Doc) => workMapOf(peer).set('title', 'Autre'), false, 'accepted'],
    ['a deleted scene', (peer: Y.Doc) => scenesOf(peer).delete(1, 1), false, 'accepted'],
    ['no scene left', (peer: Y.Doc) => scenesOf(peer).delete(0, 2), false, 'VELM_INVALID_REMOTE_WORK'],
    ['a broken structure', (peer: Y.Doc) => workMapOf(peer).set('scenes', 'none'), false, 'VELM_INVALID_WORK_STRUCTURE'],
  ])('%s', (_name, change, textOnly, outcome) => {
    const document = work();
    const update = updateAfter(document, change);
    expect(touchesOnlyTexts(document, update)).toBe(textOnly);
    const checked = codeOf(() => checkRemoteUpdate(document, readWork(document), update));
    // The fast form and the full trial on a copy agree.
    const trial = codeOf(() => {
      const counts = trialMergeCopy(document, update);
      if (counts.scenes === 0) throw new Error('VELM_INVALID_REMOTE_WORK');
    });
    expect(checked).toBe(trial);
    if (outcome !== 'VELM_INVALID_WORK_STRUCTURE') expect(checked).toBe(outcome);
    else expect(checked).not.toBe('accepted');
  });

  it('leaves a delete set whose ranges come out of order to the full trial', () => {
    const document = work();
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, 0);
    encoding.writeVarUint(encoder, 1);
    encoding.writeVarUint(encoder, document.clientID);
    encoding.writeVarUint(encoder, 2);
    for (const [clock, len] of [[40, 1], [2, 1]]) {
      encoding.writeVarUint(encoder, clock);
      encoding.writeVarUint(encoder, len);
    }
    expect(touchesOnlyTexts(document, encoding.toUint8Array(encoder))).toBe(false);
  });
});
