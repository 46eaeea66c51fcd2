import { Fragment, type ComponentChildren, type RefObject } from 'preact';
import { setWorkTitle } from '../../model';
import type { CopyTexts } from '../copy';
import type { Language } from '../../shared/language';
import { EmptyManuscriptNotice } from '../editor/EmptyManuscriptNotice';
import { InlineActionForm } from './InlineForms';
import type { InlineActionRequest } from './inlineAction';
import type { PanelContext, PanelList } from './panelContext';
import {
  PERSONAL_TABS,
  WORK_TABS,
  isWorkTab,
  panelBack,
  panelFamily,
  panelSubheading,
  panelTitle,
  tabKeyTarget,
  type PanelId,
} from './panelRegistry';
import './panels.css';

// Panels about the scene being written: without one, they offer to restore or start a scene.
const NEEDS_ACTIVE_SCENE: ReadonlySet<PanelId> = new Set(['sceneContributions', 'assistance']);

const SESSION_HEADING: Readonly<Record<Language, string>> = { fr: 'Votre séance', en: 'Your session' };
const PERSONAL_LABELS: Readonly<Record<Language, Readonly<Record<string, string>>>> = {
  fr: { settings: 'Espace', assistance: 'Assistant', about: 'Velm' },
  en: { settings: 'Space', assistance: 'Assistant', about: 'Velm' },
};

export interface PanelSlotProps {
  /** The panel's operations and data, present while a panel is open. */
  context: PanelContext | null;
  inline: InlineActionRequest | null;
  closeInline(): void;
  slot: RefObject<HTMLElement | null>;
  /** Input and change events inside the panel, for the record of typed fields. */
  onPanelInput(event: Event): void;
}

/** The aside beside the rail that shows one panel at a time, with its header and inline form. */
export function PanelSlot({ context, inline, closeInline, slot, onPanelInput }: PanelSlotProps) {
  const open = context?.id ?? null;
  return (
    <aside
      id="work-panel"
      ref={slot}
      class={open ? 'panel-slot is-open' : 'panel-slot'}
      aria-hidden={open ? undefined : 'true'}
    >
      {context && (
        <div class="panel" onInput={onPanelInput} onChange={onPanelInput}>
          <PanelHeader context={context} inline={inline} closeInline={closeInline} />
          <PanelBody context={context} inline={inline} closeInline={closeInline} />
        </div>
      )}
    </aside>
  );
}

interface PartProps {
  context: PanelContext;
  inline: InlineActionRequest | null;
  closeInline(): void;
}

function PanelHeader({ context, inline, closeInline }: PartProps) {
  const { id } = context;
  const { copy, language } = context.chrome;
  const { panels, openPanel, closePanel } = context.navigation;
  // A back target that is not offered yet would open an empty panel.
  const target = panelBack(id);
  const back = target !== null && panels.offered(target) ? target : null;
  const title = panelTitle(id, copy, language);
  const subheading = panelSubheading(id);
  return (
    <header class="panel-header">
      <div class="eyebrow">
        {(back !== null || inline) && (
          <button
            type="button"
            class="library-link"
            aria-controls="work-panel"
            onClick={() => (inline ? closeInline() : back && openPanel(back))}
          >
            <span aria-hidden="true">‹ </span>
            {inline || back === null ? title : panelTitle(back, copy, language)}
          </button>
        )}
        <button type="button" class="panel-close" aria-label={copy.close} aria-keyshortcuts="Escape" onClick={() => closePanel()}>
          {copy.close}
        </button>
      </div>
      <PanelHeading context={context} />
      {!inline && subheading === 'work-tabs' && <WorkTabs id={id} copy={copy} panels={panels} openPanel={openPanel} />}
      {!inline && subheading === 'personal-tabs' && <PersonalTabs context={context} />}
      {!inline && subheading === 'section-title' && (
        <h2 class="panel-section-title" tabIndex={-1}>
          {title}
        </h2>
      )}
    </header>
  );
}

function PanelHeading({ context }: { context: PanelContext }) {
  const { id } = context;
  const { copy, language } = context.chrome;
  const family = panelFamily(id);
  if (family !== 'work') {
    const text = family === 'library' ? copy.library : family === 'author' ? copy.author : SESSION_HEADING[language];
    return (
      <h1 class="library-heading" tabIndex={-1}>
        {text}
      </h1>
    );
  }
  const rename = () =>
    context.navigation.openInlineAction({
      heading: copy.rename,
      value: context.work.view.title,
      action: (value) => setWorkTitle(context.work.writer.doc, value),
    });
  return (
    <button type="button" class="work-title" title={copy.rename} onClick={rename}>
      {context.work.view.title}
    </button>
  );
}

interface WorkTabsProps {
  id: PanelId;
  copy: CopyTexts;
  panels: PanelList;
  openPanel(id: PanelId): void;
}

function WorkTabs({ id, copy, panels, openPanel }: WorkTabsProps) {
  const tabs = WORK_TABS.filter((tab) => panels.offered(tab));
  const onKeyDown = (event: KeyboardEvent) => {
    const target = tabKeyTarget(tabs, id, event);
    if (!target) return;
    event.preventDefault();
    openPanel(target);
    document.getElementById(`work-tab-${target}`)?.focus();
  };
  return (
    <div class="tabs" role="tablist" aria-label={copy.work}>
      {tabs.map((tab) => (
        <button
          type="button"
          key={tab}
          id={`work-tab-${tab}`}
          role="tab"
          aria-selected={tab === id ? 'true' : 'false'}
          aria-controls="work-panel-content"
          tabIndex={tab === id ? 0 : -1}
          onClick={() => openPanel(tab)}
          onKeyDown={onKeyDown}
        >
          {copy[tab as 'plan']}
        </button>
      ))}
    </div>
  );
}

function PersonalTabs({ context }: { context: PanelContext }) {
  const { panels, openPanel } = context.navigation;
  const labels = PERSONAL_LABELS[context.chrome.language];
  return (
    <div class="tabs personal-tabs" role="group" aria-label={context.chrome.copy.author}>
      {PERSONAL_TABS.filter((tab) => panels.offered(tab)).map((tab) => (
        <button type="button" key={tab} aria-pressed={tab === context.id ? 'true' : 'false'} onClick={() => openPanel(tab)}>
          {labels[tab]}
        </button>
      ))}
    </div>
  );
}

function PanelBody({ context, inline, closeInline }: PartProps) {
  const { id } = context;
  const { copy, language, setNotice } = context.chrome;
  const { activeScene, timelineScene, startSceneCreation } = context.work;
  const title = panelTitle(id, copy, language);
  const tabpanel = !inline && isWorkTab(id);
  const content = context.navigation.panels.content(id);
  let children: ComponentChildren = null;
  if (inline) {
    children = <InlineActionForm request={inline} language={language} onClose={closeInline} setNotice={setNotice} />;
  } else if (NEEDS_ACTIVE_SCENE.has(id) && !activeScene) {
    children = (
      <EmptyManuscriptNotice
        language={language}
        onRestore={() => context.navigation.openPanel('trash')}
        onCreate={() => startSceneCreation()}
      />
    );
  } else if (id === 'timeline' && !timelineScene) {
    // The history reads one scene; a work without any has nothing to show.
    children = null;
  } else if (content) {
    const key = `${id}:${content.key?.(context) ?? ''}`;
    children = <Fragment key={key}>{content.render(context)}</Fragment>;
  }
  return (
    <div
      id="work-panel-content"
      class="panel-content"
      aria-label={inline ? inline.heading : title}
      // A name needs a role to carry it: a region where the panel has no tabs.
      role={tabpanel ? 'tabpanel' : 'region'}
      aria-labelledby={tabpanel ? `work-tab-${id}` : undefined}
    >
      {children}
    </div>
  );
}
