// The search as the panel "search" and as the plan's inline piece; a match opens through the main
// view's jump to a search hit.
import type { PanelContent, PanelContext } from '../panelContext';
import { SearchPanel } from './SearchPanel';

const render = (context: PanelContext, inline: boolean) => (
  <SearchPanel
    writer={context.work.writer}
    language={context.chrome.language}
    inline={inline}
    onSelect={(item, revision) => context.navigation.goToHit(item, revision)}
  />
);

export const searchContent: PanelContent = {
  render: (context) => <div class="prose-panel">{render(context, false)}</div>,
  key: (context) => context.work.library.activeId,
};

/** The plan's inline search. */
export const planSearchPiece = (context: PanelContext) => render(context, true);
