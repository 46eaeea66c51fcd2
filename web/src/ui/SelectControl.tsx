import { toChildArray, type ComponentChildren, type VNode } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import * as Select from '@radix-ui/react-select';

/** One choice read from the `option` children of a `SelectControl`. */
export interface SelectOption {
  value: string;
  label: string;
  disabled: boolean;
  selected: boolean;
}

export interface SelectChangeEvent {
  currentTarget: { value: string };
}

export interface SelectControlProps {
  children?: ComponentChildren;
  value?: string;
  defaultValue?: string;
  onChange?: (event: SelectChangeEvent) => void;
  name?: string;
  required?: boolean;
  disabled?: boolean;
  id?: string;
  class?: string;
  className?: string;
  'aria-label'?: string;
  'aria-labelledby'?: string;
  'aria-describedby'?: string;
  [attribute: string]: unknown;
}

// Radix items refuse the empty value, so every value travels with this prefix.
const PREFIX = 'value:';

function textOf(children: ComponentChildren): string {
  let text = '';
  for (const child of toChildArray(children)) {
    if (typeof child === 'string' || typeof child === 'number') text += String(child);
    else text += textOf((child as VNode<{ children?: ComponentChildren }>).props.children);
  }
  return text;
}

/** Reads the options of a native-select-like child tree, in document order. */
export function readOptions(children: ComponentChildren): SelectOption[] {
  const options: SelectOption[] = [];
  const walk = (nodes: ComponentChildren) => {
    for (const child of toChildArray(nodes)) {
      if (typeof child !== 'object') continue; // text outside an option is not an option
      const props = (child as VNode<Record<string, unknown>>).props as Record<string, unknown>;
      if (child.type === 'option') {
        const label = textOf(props.children as ComponentChildren);
        options.push({
          value: props.value === undefined || props.value === null ? label : String(props.value),
          label,
          disabled: Boolean(props.disabled),
          selected: Boolean(props.selected),
        });
      } else {
        walk(props.children as ComponentChildren);
      }
    }
  };
  walk(children);
  return options;
}

/** The value a control starts with, and returns to when its form is reset. */
export function firstValue(options: SelectOption[], defaultValue?: string): string {
  if (defaultValue !== undefined) return defaultValue;
  const selected = options.find((option) => option.selected);
  if (selected) return selected.value;
  return options[0]?.value ?? '';
}

/**
 * A styled drop-down written like a native select: `option` children, `value` or
 * `defaultValue`, `onChange` with `{currentTarget: {value}}`, and a hidden input that
 * carries `name` in form submission. Keyboard and pointer behaviour are Radix Select's.
 */
export function SelectControl(props: SelectControlProps) {
  const {
    children,
    value,
    defaultValue,
    onChange,
    name,
    required,
    disabled,
    class: classProp,
    className,
    ...triggerProps
  } = props;
  const options = readOptions(children);
  const first = useRef<string | null>(null);
  if (first.current === null) first.current = firstValue(options, defaultValue);
  const [own, setOwn] = useState(first.current);
  const controlled = value !== undefined;
  const current = controlled ? String(value) : own;
  const shown = options.find((option) => option.value === current);

  const trigger = useRef<HTMLButtonElement>(null);
  const resetting = useRef(false);
  useEffect(() => {
    const form = trigger.current?.form;
    if (!form) return;
    // Heard while the event descends, before Radix's own listener on the form: the value change
    // Radix makes on reset is not a choice and must not reach onChange.
    const onReset = (event: Event) => {
      if (event.target !== form) return;
      resetting.current = true;
      // A task, not a microtask: microtasks run between the listeners of one dispatch.
      setTimeout(() => { resetting.current = false; });
      if (!controlled) setOwn(first.current ?? '');
    };
    const document = form.ownerDocument;
    document.addEventListener('reset', onReset, true);
    return () => document.removeEventListener('reset', onReset, true);
  }, [controlled]);

  const choose = (radixValue: string) => {
    if (resetting.current || !radixValue.startsWith(PREFIX)) return;
    const next = radixValue.slice(PREFIX.length);
    if (!controlled) setOwn(next);
    onChange?.({ currentTarget: { value: next } });
  };

  const triggerClass = ['select-trigger', classProp ?? className].filter(Boolean).join(' ');
  return (
    <Select.Root required={required} disabled={disabled} value={PREFIX + current} onValueChange={choose}>
      {name !== undefined && <input type="hidden" name={name} value={current} disabled={disabled} />}
      <Select.Trigger
        {...(triggerProps as Record<string, unknown>)}
        ref={trigger}
        className={triggerClass}
        data-select-name={name}
        data-select-value={current}
      >
        <Select.Value>{shown?.label ?? ''}</Select.Value>
        <Select.Icon className="select-chevron" aria-hidden="true">⌄</Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content
          className="select-menu"
          position="popper"
          sideOffset={4}
          collisionPadding={12}
          // Escape belongs to the open menu: it must not also close the panel around it.
          onEscapeKeyDown={(event: KeyboardEvent) => event.stopPropagation()}
        >
          <Select.ScrollUpButton className="select-scroll" aria-label="↑">↑</Select.ScrollUpButton>
          <Select.Viewport>
            {options.map((option, index) => (
              <Select.Item
                key={`${index}:${option.value}`}
                value={PREFIX + option.value}
                disabled={option.disabled}
                className="select-option"
                data-select-value={option.value}
              >
                <Select.ItemText>{option.label}</Select.ItemText>
                <Select.ItemIndicator className="select-check" aria-hidden="true">✓</Select.ItemIndicator>
              </Select.Item>
            ))}
          </Select.Viewport>
          <Select.ScrollDownButton className="select-scroll" aria-label="↓">↓</Select.ScrollDownButton>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}
