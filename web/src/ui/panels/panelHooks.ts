// Focus effects of the panel slot.
import type { RefObject } from 'preact';
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';
import type { Writer } from '../../model';
import type { PanelId } from './panelRegistry';

/** When the inline form opens: its text selected, or its choice's trigger focused. */
export function useFocusOnOpen(section: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const root = section.current;
    if (!root) return;
    const input = root.querySelector<HTMLInputElement>('input[name="title"]:not([type="hidden"])');
    if (input) {
      input.focus();
      input.select();
      return;
    }
    root.querySelector<HTMLElement>('.select-trigger')?.focus();
  }, []);
}

function insideInert(element: Element): boolean {
  return element.closest('[inert]') !== null;
}

/**
 * When the open panel changes and the element that last had the focus in the slot is gone while the
 * focus fell back to the page body, the new panel's heading takes the focus.
 */
export function useHeadingFocus(
  open: PanelId | null,
  slot: RefObject<HTMLElement | null>,
  lastFocused: RefObject<Element | null>,
): void {
  useEffect(() => {
    if (open === null) return;
    const recorded = lastFocused.current;
    if (recorded && recorded.isConnected) return;
    if (document.activeElement && document.activeElement !== document.body) return;
    const header = slot.current?.querySelector('.panel-header');
    if (!header) return;
    const target =
      header.querySelector<HTMLElement>('.panel-section-title') ??
      header.querySelector<HTMLElement>('.library-heading') ??
      header.querySelector<HTMLElement>('[role="tab"][aria-selected="true"], .personal-tabs [aria-pressed="true"]');
    if (!target || insideInert(target)) return;
    target.focus({ preventScroll: true });
  }, [open]);
}

/** The Writer's revision, followed through its notifications. */
export function useRevision(writer: Writer): number {
  const [revision, setRevision] = useState(writer.changeId);
  useEffect(() => {
    setRevision(writer.changeId);
    return writer.subscribe(() => setRevision(writer.changeId));
  }, [writer]);
  return writer.changeId === revision ? revision : writer.changeId;
}

/** What a delayed reading of the open work was asked for: the Writer, its revision and the retry counter. */
export interface ReadingRequest {
  writer: Writer;
  revision: number;
  retry: number;
}
