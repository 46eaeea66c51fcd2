// What the main view reads from the page to decide whether a click or a key may close the open panel.

/** Elements whose presence means the panel is in the middle of something. */
export const PENDING_ACTION = [
  '.inline-action:not(.work-details-dialog)',
  '.version-confirm',
  '.review-confirm',
  '.replacement-preview',
  '.passage-draft',
  '.genesis-preview',
  '.invitation',
  '.assistance-review',
  '.disconnect-device > p:first-child',
  '[aria-busy="true"]',
  'form input:disabled',
  'form textarea:disabled',
  '.publication-review textarea:disabled',
  '.archive-panel input:disabled',
].join(', ');

export const MODAL_OPEN = 'dialog[open], [role="dialog"][aria-modal="true"]';

// Inputs whose changes are choices, not typed text.
const UNTYPED_INPUTS = new Set(['search', 'checkbox', 'radio', 'range', 'color', 'number']);

const INTERACTIVE = [
  'button',
  'a',
  'input',
  'textarea',
  'select',
  'option',
  'label',
  'summary',
  'details',
  'dialog',
  '[role="button"]',
  '[role="link"]',
  '[role="tab"]',
  '[role="menuitem"]',
].join(', ');

const EDITABLE = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]';

const isBlank = (value: string) => value.trim() === '';

/** Whether an input or change event on `target` counts as typing. */
export function recordsTyping(target: EventTarget | null): target is HTMLInputElement | HTMLTextAreaElement {
  if (target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !UNTYPED_INPUTS.has(target.type);
}

function holdsText(field: HTMLInputElement | HTMLTextAreaElement): boolean {
  if (field instanceof HTMLInputElement && field.type === 'file') return (field.files?.length ?? 0) > 0;
  return !isBlank(field.value);
}

/** A read-only field with text, or a field typed into since the panel opened that still holds text. */
export function hasTypedInput(panel: Element, typed: ReadonlySet<Element>): boolean {
  for (const field of panel.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea')) {
    if (field.readOnly && holdsText(field)) return true;
    if (typed.has(field) && holdsText(field)) return true;
  }
  return false;
}

export function hasPendingAction(panel: Element): boolean {
  return panel.querySelector(PENDING_ACTION) !== null;
}

export function isEditable(element: Element): boolean {
  return element.matches(EDITABLE) || (element instanceof HTMLElement && element.isContentEditable);
}

/**
 * A control, or, outside the writing area, an editable or focusable element: clicks on them are
 * the author's use of the page, not a wish to close the panel. The select menu counts as a control.
 */
export function isInteractiveTarget(target: Element, writingArea: Element | null): boolean {
  if (target.closest(INTERACTIVE) || target.closest('.select-menu')) return true;
  if (writingArea?.contains(target)) return false;
  // Anywhere in an editor of the panel (its padding and gutters included) is a place to write.
  if (target.closest('.cm-editor')) return true;
  for (let node: Element | null = target; node; node = node.parentElement) {
    if (node instanceof HTMLElement && node.isContentEditable) return true;
    const tabIndex = node.getAttribute('tabindex');
    if (tabIndex !== null && tabIndex.trim() !== '-1') return true;
  }
  return false;
}

/** A real click on a scrollbar of the target: beyond its client area where it overflows. */
export function clickedScrollbar(event: MouseEvent, target: Element): boolean {
  if (!event.isTrusted || !(target instanceof HTMLElement)) return false;
  const box = target.getBoundingClientRect();
  const x = event.clientX - box.left - target.clientLeft;
  const y = event.clientY - box.top - target.clientTop;
  const vertical = target.scrollHeight > target.clientHeight && x >= target.clientWidth;
  const horizontal = target.scrollWidth > target.clientWidth && y >= target.clientHeight;
  return vertical || horizontal;
}

/** The element has a text node of its own that is not blank. */
export function hasOwnText(element: Element): boolean {
  for (const node of element.childNodes) {
    if (node.nodeType === Node.TEXT_NODE && !isBlank(node.textContent ?? '')) return true;
  }
  return false;
}
