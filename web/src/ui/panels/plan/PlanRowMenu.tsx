// The "⋯" button of a plan row and its menu: placed within the panel's visible box, walked with the
// arrow keys, closed by Escape, Tab or a pointer-down elsewhere.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import type { PlanItem } from './planTexts';

export interface MenuEntry {
  label: string;
  run(): void;
}

export interface PlanRowMenuProps {
  item: PlanItem;
  /** "Actions for", before the item's title. */
  label: string;
  open: boolean;
  entries(): MenuEntry[];
  onToggle(item: PlanItem): void;
  onClose(focusButton: boolean): void;
}

const MARGIN = 8;
const GAP = 4;

/** Places the open menu (fixed from its first render, so it never pushes its row) beside its button within the panel content's visible box; false when the button is out of view. */
function placeMenu(button: HTMLElement, menu: HTMLElement): boolean {
  const content = (button.closest('.panel-content') ?? button.closest('.work-plan') ?? document.body).getBoundingClientRect();
  const left = Math.max(content.left, 0) + MARGIN;
  const right = Math.min(content.right, window.innerWidth) - MARGIN;
  const top = Math.max(content.top, 0) + MARGIN;
  const bottom = Math.min(content.bottom, window.innerHeight) - MARGIN;
  const anchor = button.getBoundingClientRect();
  if (anchor.bottom < top || anchor.top > bottom) return false;
  Object.assign(menu.style, {
    left: '0px',
    top: '0px',
    maxWidth: `${Math.max(80, right - left)}px`,
    maxHeight: `${Math.max(44, bottom - top)}px`,
    overflowY: 'auto',
  });
  const { width, height } = menu.getBoundingClientRect();
  const x = Math.max(left, Math.min(anchor.right - width, right - width));
  let y = anchor.bottom + GAP;
  if (y + height > bottom) y = anchor.top - GAP - height;
  y = Math.max(top, Math.min(y, bottom - height));
  menu.style.left = `${x}px`;
  menu.style.top = `${y}px`;
  menu.style.visibility = 'visible';
  return true;
}

export function PlanRowMenu({ item, label, open, entries, onToggle, onClose }: PlanRowMenuProps) {
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const title = `${label} ${item.title}`;

  useLayoutEffect(() => {
    if (!open || !button.current || !menu.current) return;
    const place = () => {
      if (button.current && menu.current && !placeMenu(button.current, menu.current)) onClose(false);
    };
    if (!placeMenu(button.current, menu.current)) {
      onClose(false);
      return;
    }
    menu.current.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const outside = (event: PointerEvent) => {
      if (!(event.target instanceof Element) || !event.target.closest('.plan-menu-anchor')) onClose(false);
    };
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    document.addEventListener('pointerdown', outside, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      document.removeEventListener('pointerdown', outside, true);
    };
  }, [open]);

  // The menu's own keys, which go no further.
  const onKeyDown = (event: KeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    let next = -1;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose(true);
      return;
    }
    if (event.key === 'Tab') {
      onClose(false);
      return;
    }
    if (event.key === 'ArrowDown') next = (at + 1) % items.length;
    else if (event.key === 'ArrowUp') next = (at - 1 + items.length) % items.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = items.length - 1;
    if (next < 0) return;
    event.preventDefault();
    event.stopPropagation();
    items[next]?.focus();
  };

  return (
    <span class="plan-menu-anchor">
      <button
        ref={button}
        type="button"
        class="plan-more"
        data-plan-more-id={item.id}
        data-plan-more-kind={item.kind}
        title={title}
        aria-label={title}
        aria-haspopup="menu"
        aria-expanded={open ? 'true' : 'false'}
        onClick={() => onToggle(item)}
      >
        ⋯
      </button>
      {open && (
        <div ref={menu} class="plan-menu" role="menu" aria-label={title} style={{ position: 'fixed', left: '0px', top: '0px', visibility: 'hidden' }} onKeyDown={onKeyDown}>
          {entries().map((entry) => (
            <button
              type="button"
              role="menuitem"
              key={entry.label}
              onClick={() => {
                // The menu's button takes the focus first, so whatever opens next hands it back there.
                button.current?.focus();
                onClose(false);
                entry.run();
              }}
            >
              {entry.label}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
