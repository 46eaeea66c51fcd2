// The plan: the work's chapters (or, for a series, its episodes by season) with their scenes and word
// counts, renamed, added, moved (row menu, move form or drag), trashed and selected from here.
import { memo } from 'preact/compat';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  addPlanChapter,
  addScene,
  addSeason,
  assignEpisodeSeason,
  groupChaptersBySeason,
  moveChapter,
  moveScene,
  moveSeasonBefore,
  planUndoManager,
  plainChapterTitle,
  renameChapter,
  renameScene,
  renameSeason,
  setSceneTrashed,
  type SceneView,
  type WorkView,
  type Writer,
} from '../../../model';
import type { Language } from '../../../shared/language';
import { capacityMessage } from '../../capacityMessage';
import { CopyTable, type CopyTexts } from '../../copy';
import { numberedTitle } from '../../editor/numberedTitle';
import type { InlineActionRequest } from '../inlineAction';
import type { PanelId } from '../panelRegistry';
import { PlanDrag, scrollContainer, type DragView, type DropTarget } from './planDrag';
import { PlanMoveForm, type MoveFormState } from './PlanMoveForm';
import { PlanRowMenu, type MenuEntry } from './PlanRowMenu';
import { PLAN_TEXTS, type PlanItem, type PlanTexts } from './planTexts';
import './plan.css';

export interface PlanPanelProps {
  writer: Writer;
  language: Language;
  /** The main view's active scene. */
  selectedId: string | undefined;
  /** Selects a scene; the panel stays open. */
  onSelect(sceneId: string): void;
  /** Sets the notice; the empty text clears it. */
  onError(text: string): void;
  /** Opens the panel slot's inline action. */
  onRename(request: InlineActionRequest): void;
  onNavigate(id: PanelId): void;
  /** Whether a panel is offered; a panel not offered gets no button. */
  offered?(id: PanelId): boolean;
}

const UNGROUPED = 'ungrouped';
const itemKey = (item: Pick<PlanItem, 'kind' | 'id'>) => `${item.kind}\u0000${item.id}`;

/** What the outline derives from one `WorkView`: groups, active scenes per chapter and each chapter's group key. */
interface Outline {
  work: WorkView;
  groups: ReturnType<typeof groupChaptersBySeason>;
  scenes: Map<string, SceneView[]>;
  groupOf: Map<string, string>;
}

function readOutline(work: WorkView): Outline {
  const groups = groupChaptersBySeason(work);
  const scenes = new Map<string, SceneView[]>(work.chapters.map((id) => [id, []]));
  for (const scene of work.scenes) if (!scene.trashed) scenes.get(scene.chapter)?.push(scene);
  const groupOf = new Map<string, string>();
  for (const group of groups) for (const chapter of group.chapters) groupOf.set(chapter, group.id ?? UNGROUPED);
  return { work, groups, scenes, groupOf };
}

const numberFormats = new Map<Language, Intl.NumberFormat>();
function countLabel(words: number, language: Language, copy: CopyTexts): string {
  let format = numberFormats.get(language);
  if (!format) numberFormats.set(language, (format = new Intl.NumberFormat(language === 'fr' ? 'fr-FR' : 'en-GB')));
  return `${format.format(words)} ${copy.words}`;
}

/** An add button's label: its text without the final "+", then the "+" hidden from assistive technology. */
function AddLabel({ text }: { text: string }) {
  return (
    <>
      {`${text.replace(/\s*\+$/, '')} `}
      <span class="add-symbol" aria-hidden="true">
        +
      </span>
    </>
  );
}
const addHeading = (text: string) => text.replace(/\s*\+$/, '');

/** The panel's handlers, one stable object per Writer, reading the latest render through a ref. */
interface PlanActions {
  select(sceneId: string): void;
  rename(item: PlanItem): void;
  addScene(chapterId: string): void;
  toggleMenu(item: PlanItem): void;
  closeMenu(item: PlanItem, focusButton: boolean): void;
  menuEntries(item: PlanItem): MenuEntry[];
  pointerDown(event: PointerEvent, item: PlanItem): void;
}

interface SectionProps {
  chapterId: string;
  title: string;
  scenes: readonly SceneView[];
  counts: readonly number[];
  /** The selected scene when it is one of this chapter's, else null. */
  selectedId: string | null;
  /** The open menu's key when it belongs to this chapter or one of its scenes, else null. */
  openMenu: string | null;
  /** The dragged row's key when it is this chapter or one of its scenes, else null. */
  dragSource: string | null;
  series: boolean;
  language: Language;
  actions: PlanActions;
}

const sameList = <T,>(a: readonly T[], b: readonly T[], same: (x: T, y: T) => boolean) =>
  a.length === b.length && a.every((entry, index) => same(entry, b[index]));

// Only the chapters whose rows changed render again: a move or a keystroke touches one or two.
function sameSection(a: SectionProps, b: SectionProps): boolean {
  return (
    a.chapterId === b.chapterId &&
    a.title === b.title &&
    a.selectedId === b.selectedId &&
    a.openMenu === b.openMenu &&
    a.dragSource === b.dragSource &&
    a.series === b.series &&
    a.language === b.language &&
    a.actions === b.actions &&
    sameList(a.counts, b.counts, (x, y) => x === y) &&
    sameList(a.scenes, b.scenes, (x, y) => x.id === y.id && x.title === y.title)
  );
}

const ChapterSection = memo(function ChapterSection(props: SectionProps) {
  const { chapterId, title, scenes, counts, selectedId, openMenu, dragSource, series, language, actions } = props;
  const copy = CopyTable[language];
  const texts = PLAN_TEXTS[language];
  const total = counts.reduce((sum, count) => sum + count, 0);
  const label = countLabel(total, language, copy);
  const shown = numberedTitle(title, series ? 'episode' : 'chapter', language);
  const item: PlanItem = { kind: 'chapter', id: chapterId, title };
  const renameText = series ? copy.renameEpisode : copy.renameChapter;
  const chapterKey = itemKey(item);
  return (
    <section class={dragSource === chapterKey ? 'chapter is-plan-drag-source' : 'chapter'} data-plan-chapter={chapterId}>
      <div class="chapter-heading">
        <h2>
          <button
            type="button"
            class="plan-title"
            data-plan-title-id={chapterId}
            title={shown}
            style={{ '--plan-count-width': `${label.length}ch` }}
            onClick={() => scenes[0] && actions.select(scenes[0].id)}
            onPointerDown={(event) => actions.pointerDown(event, item)}
          >
            <span class="plan-title-reserve" aria-hidden="true" />
            {shown}
          </button>
        </h2>
        <span class="plan-word-count">{label}</span>
        <span class="chapter-actions">
          <button type="button" class="plan-rename" title={renameText} aria-label={`${renameText} ${title}`} onClick={() => actions.rename(item)}>
            ✎
          </button>
          <PlanRowMenu
            item={item}
            label={texts.options}
            open={openMenu === chapterKey}
            entries={() => actions.menuEntries(item)}
            onToggle={actions.toggleMenu}
            onClose={(focus) => actions.closeMenu(item, focus)}
          />
        </span>
      </div>
      {scenes.map((scene, index) => {
        const sceneItem: PlanItem = { kind: 'scene', id: scene.id, title: scene.title, chapter: chapterId };
        const key = itemKey(sceneItem);
        const selected = scene.id === selectedId;
        const sceneLabel = countLabel(counts[index], language, copy);
        const sceneShown = numberedTitle(scene.title, 'scene', language);
        let rowClass = selected ? 'scene-row selected' : 'scene-row';
        if (dragSource === key) rowClass += ' is-plan-drag-source';
        return (
          <div class={rowClass} data-plan-scene={scene.id} key={scene.id}>
            <div class="plan-scene-heading">
              <button
                type="button"
                class="scene-name plan-title"
                data-plan-title-id={scene.id}
                title={sceneShown}
                style={{ '--plan-count-width': `${sceneLabel.length}ch` }}
                aria-current={selected ? 'true' : undefined}
                onClick={() => actions.select(scene.id)}
                onDblClick={() => actions.rename(sceneItem)}
                onPointerDown={(event) => actions.pointerDown(event, sceneItem)}
              >
                <span class="plan-title-reserve" aria-hidden="true" />
                {sceneShown}
              </button>
              <span class="plan-word-count">{sceneLabel}</span>
              <span class="plan-row-actions">
                <button type="button" class="plan-rename" title={copy.rename} aria-label={`${copy.rename} ${scene.title}`} onClick={() => actions.rename(sceneItem)}>
                  ✎
                </button>
                <PlanRowMenu
                  item={sceneItem}
                  label={texts.options}
                  open={openMenu === key}
                  entries={() => actions.menuEntries(sceneItem)}
                  onToggle={actions.toggleMenu}
                  onClose={(focus) => actions.closeMenu(sceneItem, focus)}
                />
              </span>
            </div>
          </div>
        );
      })}
      <button type="button" class="add-link" onClick={() => actions.addScene(chapterId)}>
        <AddLabel text={copy.newScene} />
      </button>
    </section>
  );
}, sameSection);

// A long outline draws, at first, only the chapters that fill its first screens; the others stand as
// placeholders of about their height, each drawn in full once it nears the view, and kept drawn.
const FIRST_DRAW_PX = 3000;
const DRAW_AHEAD = '800px 0px';
const placeholderHeight = (scenes: number) => 57 + 26 * scenes;
const drawnByWriter = new WeakMap<Writer, { drawn: Set<string>; known: Set<string> }>();

/** The chapters drawn in full for this Writer; a chapter that appears later is drawn at once. */
function drawnChapters(writer: Writer, outline: Outline): Set<string> {
  let record = drawnByWriter.get(writer);
  if (!record) {
    record = { drawn: new Set(), known: new Set(outline.work.chapters) };
    let height = 0;
    for (const group of outline.groups) {
      for (const chapter of group.chapters) {
        if (height > FIRST_DRAW_PX) break;
        record.drawn.add(chapter);
        height += placeholderHeight(outline.scenes.get(chapter)?.length ?? 0);
      }
    }
    drawnByWriter.set(writer, record);
  }
  for (const chapter of outline.work.chapters) {
    if (record.known.has(chapter)) continue;
    record.known.add(chapter);
    record.drawn.add(chapter);
  }
  return record.drawn;
}

/** A chapter not drawn yet: its title, at about the height its rows will take. */
function ChapterPlaceholder({ chapterId, title, scenes }: { chapterId: string; title: string; scenes: number }) {
  return (
    <section class="chapter plan-placeholder" data-plan-chapter={chapterId} style={{ height: `${placeholderHeight(scenes)}px` }}>
      <h2>{title}</h2>
    </section>
  );
}

/** Finds a row's "⋯" button; ids are free text, so the selector escapes them. */
function menuButton(root: HTMLElement | null, item: Pick<PlanItem, 'kind' | 'id'>): HTMLElement | null {
  return root?.querySelector<HTMLElement>(`[data-plan-more-id="${CSS.escape(item.id)}"][data-plan-more-kind="${item.kind}"]`) ?? null;
}

interface Latest {
  props: PlanPanelProps;
  outline: Outline;
  texts: PlanTexts;
  copy: CopyTexts;
  openMenu: PlanItem | null;
  moveForm: MoveFormState | null;
}

export function PlanPanel(props: PlanPanelProps) {
  const { writer, language, selectedId, onNavigate, offered } = props;
  const copy = CopyTable[language];
  const texts = PLAN_TEXTS[language];
  const [, setRevision] = useState(0);
  const [openMenu, setOpenMenu] = useState<PlanItem | null>(null);
  const [moveForm, setMoveForm] = useState<MoveFormState | null>(null);
  const [feedback, setFeedback] = useState('');
  const [undoable, setUndoable] = useState(false);
  const [dragView, setDragView] = useState<DragView | null>(null);
  const [, setDrawTick] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const undo = useRef<ReturnType<typeof planUndoManager> | null>(null);
  const drag = useRef<PlanDrag | null>(null);
  const focusReturn = useRef<PlanItem | null>(null);
  const returnFocus = useRef(false);

  // The view is cached by the Writer per change, so the outline is derived once per change.
  const work = writer.work;
  const outline = useMemo(() => readOutline(work), [work]);
  const drawn = drawnChapters(writer, outline);
  const latest = useRef<Latest>(null as unknown as Latest);
  latest.current = { props, outline, texts, copy, openMenu, moveForm };

  /** Runs a move: success clears the notice and reports a change; a failure says why. Answers the failure text, or "". */
  const runMove = (move: () => unknown, done: string): string => {
    const { props: current, texts: now } = latest.current;
    const before = current.writer.changeId;
    try {
      move();
    } catch (error) {
      const text = capacityMessage(error, current.language, 'change') ?? now.failure;
      current.onError(text);
      return text;
    }
    current.onError('');
    if (current.writer.changeId !== before) setFeedback(done);
    return '';
  };

  const actions = useMemo<PlanActions>(() => {
    const doc = () => latest.current.props.writer.doc;
    const seriesOn = () => latest.current.outline.work.series !== undefined;
    const rename = (item: PlanItem) => {
      const { copy: now, props: current } = latest.current;
      const heading =
        item.kind === 'season' ? now.renameSeason : item.kind === 'scene' ? now.rename : seriesOn() ? now.renameEpisode : now.renameChapter;
      current.onRename({
        heading,
        value: item.title,
        action: (value) => {
          if (item.kind === 'season') renameSeason(doc(), item.id, value);
          else if (item.kind === 'chapter') renameChapter(doc(), item.id, value);
          else renameScene(doc(), item.id, value);
        },
      });
    };
    const trash = (item: PlanItem) => {
      const { props: current, texts: now } = latest.current;
      try {
        setSceneTrashed(doc(), item.id, true);
        current.onError('');
      } catch (error) {
        current.onError(capacityMessage(error, current.language, 'change') ?? now.keepOneScene);
      }
    };
    const chooseSeason = (item: PlanItem) => {
      const { copy: now, props: current, outline: plan } = latest.current;
      const seasons = plan.work.series?.seasons ?? [];
      current.onRename({
        heading: now.moveEpisodeSeason,
        optionHeading: now.season,
        value: plan.work.series?.episodeSeasons[item.id] ?? '',
        options: seasons.map((season) => season.id),
        optionLabels: Object.fromEntries(seasons.map((season) => [season.id, season.title])),
        action: (value) => assignEpisodeSeason(doc(), item.id, value),
      });
    };
    return {
      select: (sceneId) => latest.current.props.onSelect(sceneId),
      rename,
      addScene: (chapterId) => {
        const { copy: now, props: current } = latest.current;
        current.onRename({
          heading: addHeading(now.newScene),
          value: '',
          action: (value) => latest.current.props.onSelect(addScene(doc(), chapterId, value)),
        });
      },
      toggleMenu: (item) => setOpenMenu((open) => (open && itemKey(open) === itemKey(item) ? null : item)),
      closeMenu: (item, focusButton) => {
        setOpenMenu((open) => (open && itemKey(open) === itemKey(item) ? null : open));
        if (focusButton) menuButton(root.current, item)?.focus();
      },
      menuEntries: (item) => {
        const { copy: now, texts: plan } = latest.current;
        const entries: MenuEntry[] = [
          {
            label: plan.move,
            run: () => {
              focusReturn.current = item;
              setMoveForm({ item, chapter: item.chapter ?? '', position: '', error: '' });
            },
          },
          { label: now.rename, run: () => rename(item) },
        ];
        if (item.kind === 'chapter' && seriesOn()) entries.push({ label: now.moveEpisodeSeason, run: () => chooseSeason(item) });
        if (item.kind === 'scene') entries.push({ label: now.remove, run: () => trash(item) });
        return entries;
      },
      pointerDown: (event, item) => drag.current?.start(event, item),
    };
  }, [writer]);

  // Per Writer: its notifications, the plan's undo manager and the drag, all gone with it.
  useEffect(() => {
    const unsubscribe = writer.subscribe(() => setRevision((revision) => revision + 1));
    const manager = planUndoManager(writer.doc);
    const sync = () => setUndoable(manager.undoStack.length > 0);
    manager.on('stack-item-added', sync);
    manager.on('stack-item-popped', sync);
    undo.current = manager;
    const dragger = new PlanDrag({
      root: () => root.current,
      groupOf: (chapterId) => latest.current.outline.groupOf.get(chapterId) ?? UNGROUPED,
      busy: () => latest.current.openMenu !== null || latest.current.moveForm !== null,
      onView: setDragView,
      onDrop: (item, target: DropTarget) =>
        runMove(
          () =>
            item.kind === 'chapter'
              ? moveChapter(writer.doc, item.id, target.before)
              : moveScene(writer.doc, item.id, target.chapter, target.before),
          latest.current.texts.moved,
        ),
    });
    drag.current = dragger;
    setUndoable(false);
    setOpenMenu(null);
    setMoveForm(null);
    setFeedback('');
    return () => {
      unsubscribe();
      dragger.dispose();
      manager.destroy();
      undo.current = null;
      drag.current = null;
      setDragView(null);
    };
  }, [writer]);

  // Placeholders are drawn once they near the view of the scrolling panel.
  const observer = useRef<IntersectionObserver | null>(null);
  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const container = scrollContainer(element);
    const watcher = new IntersectionObserver(
      (entries) => {
        const set = drawnChapters(writer, latest.current.outline);
        let added = false;
        for (const entry of entries) {
          const id = entry.target.getAttribute('data-plan-chapter');
          if (!entry.isIntersecting || id === null) continue;
          watcher.unobserve(entry.target);
          if (!set.has(id)) {
            set.add(id);
            added = true;
          }
        }
        if (added) setDrawTick((tick) => tick + 1);
      },
      { root: container === document.documentElement ? null : container, rootMargin: DRAW_AHEAD },
    );
    observer.current = watcher;
    for (const placeholder of element.querySelectorAll('.plan-placeholder')) watcher.observe(placeholder);
    return () => {
      watcher.disconnect();
      observer.current = null;
    };
  }, [writer]);
  useLayoutEffect(() => {
    const watcher = observer.current;
    if (!watcher || !root.current) return;
    for (const placeholder of root.current.querySelectorAll('.plan-placeholder')) watcher.observe(placeholder);
  });

  // Closing the form hands the focus back to the item's "⋯" button, found once the form is gone.
  const closeMoveForm = () => {
    const active = document.activeElement;
    returnFocus.current = active === null || active === document.body || !!active.closest('.plan-move-dialog');
    setMoveForm(null);
  };
  useLayoutEffect(() => {
    if (moveForm || !returnFocus.current || !focusReturn.current) return;
    returnFocus.current = false;
    menuButton(root.current, focusReturn.current)?.focus();
  }, [moveForm]);

  const submitMove = () => {
    if (!moveForm) return;
    const { item, chapter, position } = moveForm;
    const before = position === '' ? null : position;
    const failure = runMove(() => {
      if (item.kind === 'scene') moveScene(writer.doc, item.id, chapter, before);
      else if (item.kind === 'chapter') moveChapter(writer.doc, item.id, before);
      else moveSeasonBefore(writer.doc, item.id, before);
    }, texts.moved);
    if (failure) setMoveForm({ ...moveForm, error: failure });
    else closeMoveForm();
  };

  const undoMove = () => {
    const manager = undo.current;
    if (!manager) return;
    runMove(() => manager.undo(), texts.undone);
  };

  const addChapterTo = (seasonId: string | null) => {
    const text = work.series ? copy.newEpisode : copy.newChapter;
    props.onRename({ heading: addHeading(text), value: '', action: (value) => void addPlanChapter(writer.doc, value, seasonId) });
  };
  const addSeasonAction = () =>
    props.onRename({ heading: addHeading(copy.newSeason), value: '', action: (value) => void addSeason(writer.doc, value) });

  // The selected scene: the main view's, else the first scene not in the trash.
  const active = work.scenes.filter((scene) => !scene.trashed);
  const selected = active.some((scene) => scene.id === selectedId) ? selectedId! : (active[0]?.id ?? null);
  const selectedChapter = active.find((scene) => scene.id === selected)?.chapter;
  const menuKey = openMenu ? itemKey(openMenu) : null;
  const menuChapter = openMenu ? (openMenu.kind === 'scene' ? openMenu.chapter : openMenu.id) : undefined;
  const dragKey = dragView ? itemKey(dragView.item) : null;
  const dragChapter = dragView ? (dragView.item.kind === 'scene' ? dragView.item.chapter : dragView.item.id) : undefined;
  const series = work.series !== undefined;

  return (
    <div class="work-plan" ref={root} data-plan-dragging={dragView ? 'true' : 'false'} onClickCapture={(event) => drag.current?.swallowClick(event)}>
      {(offered?.('workContributions') ?? true) && (
        <div class="plan-tools">
          <button type="button" class="export-button" onClick={() => onNavigate('workContributions')}>
            {copy.workContributions}
          </button>
        </div>
      )}
      {outline.groups.map((group) => {
        const seasonItem: PlanItem | null = group.id === null ? null : { kind: 'season', id: group.id, title: group.title ?? '' };
        return (
          <div class={series ? 'season-group' : undefined} data-plan-group={group.id ?? UNGROUPED} key={group.id ?? UNGROUPED}>
            {series && (
              <div class="season-heading">
                <h2>{seasonItem ? seasonItem.title : copy.unassignedEpisodes}</h2>
                {seasonItem && (
                  <span class="chapter-actions">
                    <button
                      type="button"
                      class="plan-rename"
                      title={copy.renameSeason}
                      aria-label={`${copy.renameSeason} ${seasonItem.title}`}
                      onClick={() => actions.rename(seasonItem)}
                    >
                      ✎
                    </button>
                    <PlanRowMenu
                      item={seasonItem}
                      label={texts.options}
                      open={menuKey === itemKey(seasonItem)}
                      entries={() => actions.menuEntries(seasonItem)}
                      onToggle={actions.toggleMenu}
                      onClose={(focus) => actions.closeMenu(seasonItem, focus)}
                    />
                  </span>
                )}
              </div>
            )}
            {group.chapters.map((chapterId) => {
              const scenes = outline.scenes.get(chapterId) ?? [];
              if (!drawn.has(chapterId)) {
                const shownTitle = numberedTitle(plainChapterTitle(work, chapterId), series ? 'episode' : 'chapter', language);
                return <ChapterPlaceholder key={chapterId} chapterId={chapterId} title={shownTitle} scenes={scenes.length} />;
              }
              return (
                <ChapterSection
                  key={chapterId}
                  chapterId={chapterId}
                  title={plainChapterTitle(work, chapterId)}
                  scenes={scenes}
                  counts={scenes.map((scene) => writer.words(scene.text))}
                  selectedId={selectedChapter === chapterId ? selected : null}
                  openMenu={menuChapter === chapterId ? menuKey : null}
                  dragSource={dragChapter === chapterId ? dragKey : null}
                  series={series}
                  language={language}
                  actions={actions}
                />
              );
            })}
            {!(series && group.id === null) && (
              <button type="button" class="add-chapter" onClick={() => addChapterTo(group.id)}>
                <AddLabel text={series ? copy.newEpisode : copy.newChapter} />
              </button>
            )}
          </div>
        );
      })}
      {series && (
        <button type="button" class="add-chapter add-season" onClick={addSeasonAction}>
          <AddLabel text={copy.newSeason} />
        </button>
      )}
      {undoable && (
        <div class="plan-undo">
          <button type="button" onClick={undoMove}>
            {texts.undo}
          </button>
        </div>
      )}
      {feedback && (
        <p class="plan-feedback" role="status">
          {feedback}
        </p>
      )}
      {dragView && (
        <>
          <span class="sr-only" role="status">
            {texts.drag}
          </span>
          <div class="plan-drag-preview" aria-hidden="true" style={{ left: `${dragView.x + 12}px`, top: `${dragView.y + 12}px` }}>
            {dragView.item.title}
          </div>
          {dragView.target && (
            <div
              class="plan-drop-line"
              aria-hidden="true"
              style={{ left: `${dragView.target.left}px`, top: `${dragView.target.top}px`, width: `${dragView.target.width}px` }}
            />
          )}
        </>
      )}
      {moveForm && (
        <PlanMoveForm
          form={moveForm}
          work={work}
          groups={outline.groups}
          texts={texts}
          copy={copy}
          onChange={setMoveForm}
          onSubmit={submitMove}
          onClose={closeMoveForm}
        />
      )}
    </div>
  );
}
