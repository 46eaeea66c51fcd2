// The interface of an open workshop: the main view of the active work, rebuilt on every switch, and
// what must outlive a switch. Nothing in it can be used while a Library operation or an update runs.
import { useCallback, useEffect, useLayoutEffect, useMemo, useState } from 'preact/hooks';
import { AutomaticCopies } from '../../copies';
import { Library, type BookChoice } from '../../model';
import { AssistanceConnectionFlows, chooseAssistanceClient } from '../../assistance';
import { AtelierView, type HomeLinkProps as ViewHomeLinkProps } from '../main-view/AtelierView';
import { FullscreenToggle } from '../chrome/FullscreenToggle';
import { HomeLink } from '../chrome/HomeLink';
import { CopyTable } from '../copy';
import type { PanelList } from '../panels/panelContext';
import { readPreferences } from '../preferences';
import { WorkspaceBoundary } from './WorkspaceBoundary';

/** What the root reads of the shell runtime. */
export interface WorkspaceRuntime {
  readonly packaged: boolean;
  readonly applying: boolean;
  subscribe(listener: () => void): () => void;
}

/** A join of a shared work, as the Library reports it once it offers one. */
interface PairingLibrary {
  readonly pairing?: boolean;
  cancelPairing?(): void;
}

export interface WorkspaceRootProps<R extends WorkspaceRuntime = WorkspaceRuntime> {
  library: Library;
  runtime: R;
  /** The panels the main view offers. */
  panels: PanelList;
  /** The works the failure screen offers when the workspace cannot be shown; the catalog's by default. */
  listBooks?: () => Promise<BookChoice[]>;
  /** The failure screen's retry; a page reload by default. */
  retry?: () => void;
  /** Makes the automatic copies controller of the Library; the page's own adapter by default. */
  makeCopies?: (library: Library) => AutomaticCopies;
}

const defaultCopies = (library: Library) => new AutomaticCopies(library);

export function WorkspaceRoot<R extends WorkspaceRuntime>({
  library,
  runtime,
  panels,
  listBooks = () => Library.startupChoices(),
  retry = () => window.location.reload(),
  makeCopies = defaultCopies,
}: WorkspaceRootProps<R>) {
  // One controller per Library: it outlives every work switch.
  const copies = useMemo(() => makeCopies(library), [library]);
  useLayoutEffect(() => {
    copies.start();
    return () => copies.close();
  }, [copies]);
  const [, setRenders] = useState(0);
  const [openPlanRequest, setOpenPlanRequest] = useState<{ bookId: string } | null>(null);
  // The assistant's connection, chosen once for the root's life.
  const [assistance] = useState(() => {
    let flows: AssistanceConnectionFlows | undefined;
    const { client, packaged } = chooseAssistanceClient(window, () => flows?.inferenceFailed());
    flows = new AssistanceConnectionFlows({
      client,
      packaged,
      writer: () => library.writer,
      navigate: (url) => window.location.assign(url),
    });
    return { flows, opened: window.location.hash === '#assistance' };
  });

  useEffect(() => {
    const stop = assistance.flows.subscribe(() => setRenders((count) => count + 1));
    const unmount = assistance.flows.mount(window);
    return () => {
      stop();
      unmount();
    };
  }, [assistance]);

  useEffect(() => {
    const bump = () => setRenders((count) => count + 1);
    const stopLibrary = library.subscribe(bump);
    const stopRuntime = runtime.subscribe(bump);
    return () => {
      stopLibrary();
      stopRuntime();
    };
  }, [library, runtime]);

  const onOpenWork = useCallback(
    async (id: string) => {
      await library.select(id);
      setOpenPlanRequest({ bookId: id });
    },
    [library],
  );

  // Choosing the work that failed selects nothing new: reading it here makes a work still refused
  // fail on the screen, which keeps its list, instead of throwing again while it renders.
  const openFromBoundary = useCallback(
    async (id: string) => {
      await library.select(id);
      void library.writer.work;
    },
    [library],
  );

  // The view's home link knows nothing of the build; the root binds it once.
  const packaged = runtime.packaged;
  const BoundHomeLink = useMemo(
    () =>
      function WorkspaceHomeLink(props: ViewHomeLinkProps) {
        return <HomeLink language={props.language} packaged={packaged} onError={props.onError} />;
      },
    [packaged],
  );

  const pairing = library as Library & PairingLibrary;
  const copy = CopyTable[readPreferences().language];
  const inert = library.busy || runtime.applying;

  return (
    <>
      <div class="workspace" inert={inert}>
        <WorkspaceBoundary key={library.activeId} listBooks={listBooks} openBook={openFromBoundary} retry={retry}>
          <AtelierView
          key={library.activeId}
          writer={library.writer}
          library={library}
          copies={copies}
          panels={panels}
          runtime={runtime}
          openPlanRequest={openPlanRequest}
          onOpenWork={onOpenWork}
          assistance={assistance.flows.connector}
          assistanceConnection={assistance.flows.connection}
          openAssistance={assistance.opened}
          HomeLink={BoundHomeLink}
          FullscreenToggle={FullscreenToggle}
          />
        </WorkspaceBoundary>
      </div>
      {pairing.pairing === true && (
        <div class="notice" role="status">
          {copy.pairingWaiting}
          <button type="button" onClick={() => pairing.cancelPairing?.()}>
            {copy.cancel}
          </button>
        </div>
      )}
    </>
  );
}
