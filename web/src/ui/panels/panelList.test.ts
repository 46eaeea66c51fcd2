import { describe, expect, it } from 'vitest';
import type { PanelContent, PanelPieces } from './panelContext';
import { createPanelList, offeredRows } from './panelList';
import { workshopPanels } from './workshopPanels';

const standIn: PanelContent = { render: () => null };

describe('createPanelList', () => {
  it.each<[string, Partial<Record<'join' | 'recover' | 'workshop', PanelContent>>, PanelPieces, boolean]>([
    ['no piece and no onward panel', {}, {}, false],
    ['its own piece', {}, { libraryPanel: () => null }, true],
    ['one onward panel', { recover: standIn }, {}, true],
    ['the shipped join panel', { join: workshopPanels().join }, {}, true],
  ])('offers the library layout with %s', (_name, onward, pieces, offered) => {
    // The shipped panels without the library's onward ones.
    const { join: _join, recover: _recover, workshop: _workshop, ...shipped } = workshopPanels();
    const panels = createPanelList({ ...shipped, ...onward }, pieces);
    expect(panels.offered('library')).toBe(offered);
    // The content stays listed either way: offering is what the rail and the buttons look at.
    expect(panels.content('library')).toBeDefined();
  });

  it('offers only listed panels, and lists each list apart', () => {
    const bare = createPanelList({ trash: standIn });
    // Every panel is shipped now: one is taken out to stand for a panel not built.
    const { assistance: _assistance, ...rest } = workshopPanels();
    const shipped = createPanelList(rest);
    const other = createPanelList({ ...rest, assistance: standIn });
    expect(bare.offered('trash')).toBe(true);
    expect(bare.offered('plan')).toBe(false);
    expect(bare.content('plan')).toBeUndefined();
    expect(other.offered('assistance')).toBe(true);
    expect(shipped.offered('assistance')).toBe(false);
    // The archive layout is offered through its onward genesis panel, even without its own piece.
    expect(offeredRows(other, [['archive', 'export', 'import', 'reader', 'assistance']])).toEqual([['archive', 'export', 'import', 'reader', 'assistance']]);
    expect(offeredRows(shipped, [['archive', 'assistance'], ['assistance']])).toEqual([['archive']]);
  });
});
