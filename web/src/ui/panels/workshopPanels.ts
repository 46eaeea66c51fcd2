// The panels the workshop ships, one folder each. The composition root builds its list from them;
// a test page adds its stand-ins to a fresh copy.
import { aboutContent } from './about/aboutContent';
import { assistanceContent } from './assistance/assistanceContent';
import { archiveContent } from './archive/archiveContent';
import { collaborationContent, reviewContent, sceneContributionsContent, workContributionsContent } from './collaboration/collaborationContent';
import { exportContent } from './export/exportContent';
import { genesisContent } from './genesis/genesisContent';
import { importContent } from './import/importContent';
import { libraryContent } from './library/libraryContent';
import { detailsContent } from './library/libraryPieces';
import { joinContent, separateContent, syncContent } from './pairing/pairingContent';
import type { PanelContent } from './panelContext';
import type { PanelId } from './panelRegistry';
import { planContent } from './plan/planContent';
import { privacyContent } from './privacy/privacyContent';
import { readerContent } from './reader/readerContent';
import { recoverContent } from './recover/recoverContent';
import { referencesContent } from './references/ReferenceCardsPanel';
import { searchContent } from './search/searchContent';
import { sessionContent } from './session/sessionContent';
import { settingsContent } from './settings/settingsContent';
import { timelineContent } from './timeline/timelineContent';
import { trashContent } from './trash/trashContent';
import { workshopContent } from './workshop/workshopContent';

/** A fresh record of the shipped panels' contents; a panel left out is not offered anywhere. */
export function workshopPanels(): Partial<Record<PanelId, PanelContent>> {
  return {
    plan: planContent,
    timeline: timelineContent,
    trash: trashContent,
    search: searchContent,
    references: referencesContent,
    library: libraryContent,
    details: detailsContent,
    collaboration: collaborationContent,
    sceneContributions: sceneContributionsContent,
    review: reviewContent,
    workContributions: workContributionsContent,
    sync: syncContent,
    join: joinContent,
    separate: separateContent,
    archive: archiveContent,
    export: exportContent,
    import: importContent,
    recover: recoverContent,
    reader: readerContent,
    genesis: genesisContent,
    workshop: workshopContent,
    settings: settingsContent,
    about: aboutContent,
    privacy: privacyContent,
    session: sessionContent,
    assistance: assistanceContent,
  };
}
