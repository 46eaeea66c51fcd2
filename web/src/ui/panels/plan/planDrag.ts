// Dragging plan rows by their title buttons: a scene into any chapter, a chapter within its season
// group. The drop target is read from the element under the pointer, so it follows the page as it
// is drawn, scrolled or not.
import type { PlanItem } from './planTexts';

/** Where a drop lands: the chapter, the item to insert before (null for the end), and the line's place. */
export interface DropTarget {
  chapter: string;
  before: string | null;
  top: number;
  left: number;
  width: number;
}

/** What the plan draws while a drag is active. */
export interface DragView {
  item: PlanItem;
  x: number;
  y: number;
  target: DropTarget | null;
}

export interface PlanDragHost {
  /** The plan's root element, while it is shown. */
  root(): HTMLElement | null;
  /** The group key of a chapter: its season id, or "ungrouped". */
  groupOf(chapterId: string): string;
  /** Whether a form or a row menu is open, which holds off a drag. */
  busy(): boolean;
  onView(view: DragView | null): void;
  onDrop(item: PlanItem, target: DropTarget): void;
}

const START_DISTANCE = 8;
const EDGE = 32;
const SCROLL_STEP = 12;
const SUPPRESS_MS = 250;

interface DragRecord {
  item: PlanItem;
  pointerId: number;
  startX: number;
  startY: number;
  x: number;
  y: number;
  active: boolean;
  target: DropTarget | null;
}

/** The drag of one plan and the suppression of the click that follows a drop. */
export class PlanDrag {
  private record: DragRecord | null = null;
  private frame = 0;
  private suppressing = false;
  private heldOff = false;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly host: PlanDragHost) {
    // On the window, so the swallowed click never reaches the document's own listeners (the main
    // view closes its panel on a click elsewhere).
    window.addEventListener('pointerdown', this.onDocumentPointerDown, true);
    window.addEventListener('click', this.onDocumentClick, true);
  }

  /** Ends a running drag and removes every listener. */
  dispose(): void {
    this.end();
    clearTimeout(this.timer);
    this.suppressing = false;
    window.removeEventListener('pointerdown', this.onDocumentPointerDown, true);
    window.removeEventListener('click', this.onDocumentClick, true);
  }

  get dragging(): boolean {
    return this.record?.active === true;
  }

  /** A pointer-down on a title button, which may start a drag of its row. */
  start(event: PointerEvent, item: PlanItem): void {
    if (event.pointerType === 'touch' || event.button !== 0 || !event.isPrimary) return;
    if (item.kind === 'season' || this.heldOff || this.host.busy()) return;
    this.end();
    const { clientX: x, clientY: y } = event;
    this.record = { item, pointerId: event.pointerId, startX: x, startY: y, x, y, active: false, target: null };
    window.addEventListener('pointermove', this.onMove, { capture: true, passive: false });
    window.addEventListener('pointerup', this.onUp, true);
    window.addEventListener('pointercancel', this.onCancel, true);
    document.addEventListener('keydown', this.onKey, true);
  }

  /** A click the plan itself captured: swallowed right after a drop. */
  swallowClick(event: Event): void {
    if (!this.suppressing) return;
    event.preventDefault();
    event.stopPropagation();
  }

  private readonly onMove = (event: PointerEvent) => {
    const record = this.record;
    if (!record || event.pointerId !== record.pointerId) return;
    record.x = event.clientX;
    record.y = event.clientY;
    if (!record.active && Math.hypot(record.x - record.startX, record.y - record.startY) < START_DISTANCE) return;
    event.preventDefault();
    if (!record.active) {
      record.active = true;
      this.frame = requestAnimationFrame(this.onFrame);
    }
    this.retarget();
  };

  private readonly onUp = (event: PointerEvent) => {
    const record = this.record;
    if (!record || event.pointerId !== record.pointerId) return;
    if (!record.active) {
      this.end();
      return;
    }
    event.preventDefault();
    this.suppressClicks();
    record.x = event.clientX;
    record.y = event.clientY;
    const target = this.targetAt(record);
    this.end();
    if (target) this.host.onDrop(record.item, target);
  };

  private readonly onCancel = (event: PointerEvent) => {
    if (!this.record || event.pointerId !== this.record.pointerId) return;
    if (this.record.active) this.suppressClicks();
    this.end();
  };

  private readonly onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || !this.record) return;
    event.preventDefault();
    event.stopPropagation();
    if (this.record.active) this.suppressClicks();
    this.end();
  };

  private readonly onFrame = () => {
    const record = this.record;
    if (!record?.active) return;
    const root = this.host.root();
    const container = root && scrollContainer(root);
    if (container) {
      const box = container.getBoundingClientRect();
      const within = record.x >= box.left && record.x <= box.right;
      let step = 0;
      if (within && record.y < box.top + EDGE) step = -SCROLL_STEP;
      else if (within && record.y > box.bottom - EDGE) step = SCROLL_STEP;
      if (step !== 0) {
        const before = container.scrollTop;
        container.scrollTop = before + step;
        if (container.scrollTop !== before) this.retarget();
      }
    }
    this.frame = requestAnimationFrame(this.onFrame);
  };

  private retarget() {
    const record = this.record!;
    record.target = this.targetAt(record);
    this.host.onView({ item: record.item, x: record.x, y: record.y, target: record.target });
  }

  private targetAt(record: DragRecord): DropTarget | null {
    const root = this.host.root();
    const element = document.elementFromPoint(record.x, record.y);
    if (!root || !element || !root.contains(element)) return null;
    const { item } = record;
    if (item.kind === 'chapter') {
      const group = element.closest<HTMLElement>('[data-plan-group]');
      if (!group || !root.contains(group) || group.getAttribute('data-plan-group') !== this.host.groupOf(item.id)) return null;
      const candidates = [...group.querySelectorAll<HTMLElement>('[data-plan-chapter]')].filter(
        (section) => section.getAttribute('data-plan-chapter') !== item.id,
      );
      return lineAmong(candidates, 'data-plan-chapter', item.id, record.y);
    }
    const section = element.closest<HTMLElement>('[data-plan-chapter]');
    if (!section || !root.contains(section)) return null;
    const chapter = section.getAttribute('data-plan-chapter')!;
    const rows = [...section.querySelectorAll<HTMLElement>('[data-plan-scene]')].filter(
      (row) => row.getAttribute('data-plan-scene') !== item.id,
    );
    if (rows.length > 0) return lineAmong(rows, 'data-plan-scene', chapter, record.y);
    const add = section.querySelector<HTMLElement>('.add-link');
    if (!add) return null;
    const button = add.getBoundingClientRect();
    const right = section.getBoundingClientRect().right;
    return { chapter, before: null, top: button.top - 5, left: button.left, width: Math.max(80, right - button.left - 18) };
  }

  private suppressClicks() {
    this.suppressing = true;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => (this.suppressing = false), SUPPRESS_MS);
  }

  // Heard before the row menu's own listener closes it, so the press that closes a menu drags nothing.
  private readonly onDocumentPointerDown = () => {
    this.suppressing = false;
    this.heldOff = this.host.busy();
  };

  private readonly onDocumentClick = (event: MouseEvent) => {
    if (!this.suppressing) return;
    this.suppressing = false;
    event.preventDefault();
    event.stopPropagation();
  };

  private end() {
    if (!this.record) return;
    const wasActive = this.record.active;
    this.record = null;
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    window.removeEventListener('pointermove', this.onMove, true);
    window.removeEventListener('pointerup', this.onUp, true);
    window.removeEventListener('pointercancel', this.onCancel, true);
    document.removeEventListener('keydown', this.onKey, true);
    if (wasActive) this.host.onView(null);
  }
}

/** The panel content holding the plan, or the nearest ancestor of it that scrolls when that one does not. */
export function scrollContainer(root: HTMLElement): HTMLElement {
  const start = root.closest<HTMLElement>('.panel-content') ?? root;
  for (let element: HTMLElement | null = start; element; element = element.parentElement) {
    const { overflowY } = getComputedStyle(element);
    if (overflowY === 'auto' || overflowY === 'scroll') return element;
  }
  return start;
}

/** The drop before the first candidate whose middle lies below the pointer, or after the last. */
function lineAmong(candidates: readonly HTMLElement[], attribute: string, chapter: string, y: number): DropTarget | null {
  if (candidates.length === 0) return null;
  for (const candidate of candidates) {
    const box = candidate.getBoundingClientRect();
    if (box.top + box.height / 2 > y) {
      return { chapter, before: candidate.getAttribute(attribute), top: box.top - 4, left: box.left + 18, width: Math.max(80, box.width - 36) };
    }
  }
  const last = candidates[candidates.length - 1].getBoundingClientRect();
  return { chapter, before: null, top: last.bottom + 3, left: last.left + 18, width: Math.max(80, last.width - 36) };
}
