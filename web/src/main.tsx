import { render } from 'preact';
import './ui/styles.css';
import { Library } from './model';
import { sampleInstaller } from './model';
import { installFullscreenKeys } from './shell/fullscreen';
import { invokeNative } from './shell/native';
import { ShellRuntime } from './shell/ShellRuntime';
import { PageStartup, afterQueuedInput } from './shell/startup';
import { chooseRelay } from './sync/relay';
import { receiveSharedWork } from './sync/pairing';
import { startSyncSession } from './sync/session';
import { CopyTable } from './ui/copy';
import { applyPreferences, readPreferences } from './ui/preferences';
import { OpeningFailureScreen } from './ui/workspace/OpeningFailureScreen';
import { createPanelList } from './ui/panels/panelList';
import { workshopPanels } from './ui/panels/workshopPanels';
import { planSearchPiece } from './ui/panels/search/searchContent';
import { archivePanelPiece } from './ui/panels/archive/archivePiece';
import { libraryPieces } from './ui/panels/library/libraryPieces';
import { planPieces } from './ui/panels/plan/planPieces';
import { WorkspaceRoot } from './ui/workspace/WorkspaceRoot';

// Fixed when the script loads: a work created at start-up keeps these titles whatever the author
// chooses later.
const app = document.getElementById('app') as HTMLElement;
const preferences = readPreferences();
applyPreferences(preferences);
const copy = CopyTable[preferences.language];
const runtime = new ShellRuntime();
// The panels of the main view, handed down to every view that offers one.
const panels = createPanelList(workshopPanels(), {
  planSearch: planSearchPiece,
  archivePanel: archivePanelPiece,
  ...libraryPieces,
  ...planPieces,
});

if (runtime.packaged) installFullscreenKeys(window);

const startup = new PageStartup({
  runtime,
  locks: typeof navigator !== 'undefined' ? navigator.locks : undefined,
  global: window,
  texts: { opening: copy.opening, newWork: copy.newWork, initialChapter: copy.initialChapter, initialScene: copy.initialScene },
  language: () => readPreferences().language,
  // The shipped samples are installed beside the author's works; sync talks to this page's relay.
  openLibrary: (options) =>
    Library.open({ relay: chooseRelay(), session: startSyncSession, receive: receiveSharedWork, ...options, installExample: sampleInstaller() }),
  listBooks: () => Library.startupChoices(),
  inputHandled: afterQueuedInput,
  finishClose: () => invokeNative('finish_close'),
  reload: () => window.location.reload(),
  showOpening: (text) =>
    render(
      <div class="opening" role="status">
        {text}
      </div>,
      app,
    ),
  showWorkspace: (library, shell) => render(<WorkspaceRoot library={library} runtime={shell} panels={panels} />, app),
  showFailure: (view) => render(<OpeningFailureScreen {...view} />, app),
});

void startup.begin();
