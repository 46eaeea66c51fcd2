// The plan's pieces of the composed layouts: the outline, and the structure kind chooser shown in the
// plan and in the panel "details".
import type { PanelPieces } from '../panelContext';
import { PlanPanel } from './PlanPanel';
import { StructureKindChooser } from './StructureKindChooser';

export const planPieces: Pick<PanelPieces, 'planOutline' | 'structureKind'> = {
  planOutline: (context) => (
    <PlanPanel
      writer={context.work.writer}
      language={context.chrome.language}
      selectedId={context.work.activeScene?.id}
      onSelect={context.navigation.selectScene}
      onError={context.chrome.setNotice}
      onRename={context.navigation.openInlineAction}
      onNavigate={context.navigation.openPanel}
      offered={context.navigation.panels.offered}
    />
  ),
  structureKind: (context) => (
    <StructureKindChooser writer={context.work.writer} language={context.chrome.language} onError={context.chrome.setNotice} />
  ),
};
