// Where the focus goes after a library action, without stealing it from where the author went.
//
//   registered from the focused control (the source)
//     ├─ focus moved elsewhere, or on the body while the source is still there and enabled → abandoned
//     ├─ target missing: waits while the source is in the page, else abandoned
//     ├─ target disabled or inert → waits
//     └─ target there → focused; ends once it holds the focus

export type LibraryFocusKind = 'book' | 'create' | 'restore' | 'erase';

export interface LibraryFocusTarget {
  kind: LibraryFocusKind;
  /** The work of the target; none for the create button. */
  bookId?: string;
}

const isDisabled = (element: Element) => (element as HTMLButtonElement).disabled === true;

export class LibraryFocusTracker {
  private constructor(
    private readonly source: HTMLElement,
    readonly target: LibraryFocusTarget,
  ) {}

  /** A tracker from `source`, or null when it does not hold the focus. */
  static from(source: EventTarget | Element | null | undefined, target: LibraryFocusTarget): LibraryFocusTracker | null {
    if (!(source instanceof HTMLElement) || source.ownerDocument.activeElement !== source) return null;
    return new LibraryFocusTracker(source, target);
  }

  /** The element in `root` marked as the target: a target without a work matches an element without one. */
  find(root: ParentNode): HTMLElement | null {
    for (const element of root.querySelectorAll<HTMLElement>(`[data-library-focus="${this.target.kind}"]`)) {
      const id = element.getAttribute('data-book-id');
      if (this.target.bookId === undefined ? id === null : id === this.target.bookId) return element;
    }
    return null;
  }

  /** One look after a render: answers whether the tracker has ended. */
  step(root: ParentNode): boolean {
    const document = this.source.ownerDocument;
    const active = document.activeElement;
    const sourceThere = this.source.isConnected;
    if (active !== this.source && active !== document.body && active !== null) return true;
    if ((active === document.body || active === null) && sourceThere && !isDisabled(this.source)) return true;
    const element = this.find(root);
    if (!element) return !sourceThere;
    if (isDisabled(element) || element.closest('[inert]')) return false;
    element.focus();
    return document.activeElement === element;
  }
}
