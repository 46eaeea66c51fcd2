// The about panel in the slot: the runtime the page passes through, and the update that first saves
// the open work and stops sync.
import type { PanelContent, PanelContext } from '../panelContext';
import { AboutPanel, type AboutRuntime } from './AboutPanel';

/** The runtime as the about panel reads it, with the activation its update step runs. */
type AboutServices = AboutRuntime & { activateUpdate(): Promise<void> };

const isAboutRuntime = (runtime: unknown): runtime is AboutServices =>
  typeof runtime === 'object' && runtime !== null && typeof (runtime as AboutServices).subscribe === 'function';

function AboutInSlot({ context }: { context: PanelContext }) {
  const { library, services } = context.work;
  const { runtime } = services;
  if (!isAboutRuntime(runtime)) return null;
  // The open work is saved and sync stopped before the new release takes the page.
  const update = () =>
    library.reloadAfterSaving(async () => {
      await runtime.activateUpdate();
      window.location.reload();
    });
  return <AboutPanel runtime={runtime} language={context.chrome.language} busy={library.busy} onError={context.chrome.setNotice} onUpdate={update} />;
}

export const aboutContent: PanelContent = { render: (context) => <AboutInSlot context={context} /> };
