// The main view's global keys, decided from what the page looks like when the key arrives.

/** Forms and gestures during which Escape belongs to them, not to the panel. */
export const ESCAPE_OWNERS = '.inline-action:not(.work-details-dialog), .plan-menu, [data-plan-dragging="true"]';
/** An open inline form: Ctrl+F is then left alone. */
export const INLINE_ACTION = '.inline-action:not(.work-details-dialog)';
/** The select control's menu, rendered outside the panel while it is open. */
export const SELECT_MENU = '.select-menu';

export interface KeyFacts {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
  /** An element matches `ESCAPE_OWNERS`. */
  escapeOwned: boolean;
  /** A select menu is open; it closes on Escape by itself. */
  selectMenuOpen: boolean;
  /** An element matches `INLINE_ACTION`. */
  inlineActionOpen: boolean;
  /** An element of class "panel" exists. */
  panelOpen: boolean;
  /** The open panel holds typed input or a pending action. */
  panelBusy: boolean;
  /** The key's target is an input, textarea, select or editable element inside the open panel. */
  targetEditableInPanel: boolean;
  /** The search panel is plugged in; without it Ctrl+F stays the browser's. */
  searchOffered: boolean;
}

export type KeyAction =
  | { kind: 'escape'; closePanel: boolean }
  | { kind: 'save' }
  | { kind: 'search' };

const isKey = (key: string, letter: string) => key.toLowerCase() === letter;

/** What the main view does with a key, or undefined when the key is not its own. */
export function keyAction(facts: KeyFacts): KeyAction | undefined {
  const command = facts.ctrlKey || facts.metaKey;
  if (facts.key === 'Escape') {
    // An open select menu takes Escape first; the panel around it stays.
    if (facts.escapeOwned || facts.selectMenuOpen) return undefined;
    return { kind: 'escape', closePanel: facts.panelOpen };
  }
  if (command && isKey(facts.key, 's')) return { kind: 'save' };
  if (command && !facts.altKey && isKey(facts.key, 'f')) {
    if (!facts.searchOffered || facts.inlineActionOpen || facts.defaultPrevented) return undefined;
    if (facts.panelOpen && (facts.panelBusy || facts.targetEditableInPanel)) return undefined;
    return { kind: 'search' };
  }
  return undefined;
}

/** The pointer travelled far enough between press and click for the gesture to be a selection drag. */
export const POINTER_SLOP = 4;

export function movedBeyondSlop(down: { x: number; y: number } | null, up: { x: number; y: number }): boolean {
  if (!down) return false;
  return Math.hypot(up.x - down.x, up.y - down.y) > POINTER_SLOP;
}
