// Moves the focus after opening, cancelling or confirming a restore, without stealing it from where
// the author went meanwhile.
//
//   created (the pressed control holds the focus)
//     ├─ focus to the body while the control is gone or disabled → released, still waiting
//     ├─ focus elsewhere, or a pointer press outside the control → abandoned (ends)
//     └─ after a render: the target is there, enabled and not inert → focused (ends)

export type RestoreKind = 'scene' | 'outline' | 'work';
export type FocusTarget = 'confirmation' | 'action';

const isDisabled = (element: Element) => (element as HTMLButtonElement).disabled === true;

export class FocusReturn {
  private released = false;
  private ended = false;
  private readonly document: Document;

  private constructor(
    private readonly source: HTMLElement,
    readonly kind: RestoreKind,
    public target: FocusTarget,
  ) {
    this.document = source.ownerDocument;
    this.document.addEventListener('focusin', this.onFocusIn, true);
    this.document.addEventListener('pointerdown', this.onPointerDown, true);
    source.addEventListener('blur', this.onBlur);
  }

  /** A tracker for `source`, or null when the source does not hold the focus. */
  static track(source: EventTarget | null, kind: RestoreKind, target: FocusTarget): FocusReturn | null {
    if (!(source instanceof HTMLElement) || source.ownerDocument.activeElement !== source) return null;
    return new FocusReturn(source, kind, target);
  }

  get done(): boolean {
    return this.ended;
  }

  end() {
    if (this.ended) return;
    this.ended = true;
    this.document.removeEventListener('focusin', this.onFocusIn, true);
    this.document.removeEventListener('pointerdown', this.onPointerDown, true);
    this.source.removeEventListener('blur', this.onBlur);
  }

  /**
   * Runs after every render of the panel: ends the tracker when the author moved on, or focuses the
   * target within `root` (a stand-in when it is disabled) and ends; otherwise waits for the next render.
   */
  afterRender(root: ParentNode, lastRead: () => HTMLElement | null) {
    if (this.ended) return;
    const active = this.document.activeElement;
    const onBody = active === null || active === this.document.body;
    if (!(active === this.source || (onBody && (this.gone() || this.released)))) {
      this.end();
      return;
    }
    let element: HTMLElement | null =
      this.target === 'confirmation'
        ? root.querySelector<HTMLElement>(`[data-timeline-confirm="${this.kind}"]`)
        : root.querySelector<HTMLElement>(`[data-timeline-action="${this.kind}"]`);
    if (element && isDisabled(element)) {
      element = this.target === 'confirmation' ? nextEnabledButton(element) : lastRead();
    }
    if (!element || !element.isConnected || isDisabled(element) || element.closest('[inert]')) return;
    element.focus();
    this.end();
  }

  private gone() {
    return !this.source.isConnected || isDisabled(this.source);
  }

  private readonly onFocusIn = (event: FocusEvent) => {
    if (event.target === this.source) return;
    if (event.target === this.document.body && this.gone()) this.released = true;
    else this.end();
  };

  private readonly onPointerDown = (event: PointerEvent) => {
    if (!(event.target instanceof Node) || !this.source.contains(event.target)) this.end();
  };

  private readonly onBlur = () => {
    if (this.gone()) this.released = true;
  };
}

/** The first enabled button after `element` in document order within its parent. */
function nextEnabledButton(element: HTMLElement): HTMLElement | null {
  for (let next = element.nextElementSibling; next; next = next.nextElementSibling) {
    if (next instanceof HTMLButtonElement && !next.disabled) return next;
  }
  return null;
}
