// Small form controls of the settings dialog.
import { type ReactNode, useEffect, useRef, useState } from "react";

export function Heading({ children }: { children: ReactNode }) {
  return <h3 className="settings-heading">{children}</h3>;
}

export function Hint({ children }: { children: ReactNode }) {
  return <div className="hint">{children}</div>;
}

export function Check(props: {
  label: ReactNode;
  checked: boolean;
  onChange(on: boolean): void;
  disabled?: boolean;
  id?: string;
  title?: string;
}) {
  return (
    <label className={`check${props.disabled ? " disabled" : ""}`} title={props.title}>
      <input
        id={props.id}
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <span>{props.label}</span>
    </label>
  );
}

export function Field({
  label,
  hint,
  children,
}: {
  label: ReactNode;
  hint?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="field">
      <span className="field-label">{label}</span>
      {children}
      {hint && <Hint>{hint}</Hint>}
    </div>
  );
}

export function Choice<T extends string | number>(props: {
  value: T;
  options: ReadonlyArray<{ value: T; label: string }>;
  onChange(value: T): void;
  id?: string;
}) {
  return (
    <select
      id={props.id}
      value={String(props.value)}
      onChange={(e) => {
        const picked = props.options.find((o) => String(o.value) === e.target.value);
        if (picked) props.onChange(picked.value);
      }}
    >
      {props.options.map((o) => (
        <option key={String(o.value)} value={String(o.value)}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

/**
 * A number typed as text: every change hands `toValue(text)` on, and the text follows the value
 * when it changes from outside (defaults restored).
 */
export function NumberField(props: {
  value: unknown;
  toValue(text: string): number;
  onValue(value: number): void;
  min?: number;
  max?: number;
  step?: number;
  disabled?: boolean;
  id?: string;
  /** The name assistive technology reads when no visible label belongs to the field. */
  label?: string;
  onCommit?(text: string): void;
}) {
  const shown = typeof props.value === "number" ? String(props.value) : "";
  const [text, setText] = useState(shown);
  useEffect(() => {
    if (props.toValue(text) !== props.value) setText(shown);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.value]);
  return (
    <input
      id={props.id}
      aria-label={props.label}
      type="number"
      className="number"
      min={props.min}
      max={props.max}
      step={props.step}
      disabled={props.disabled}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        props.onValue(props.toValue(e.target.value));
      }}
      onBlur={() => props.onCommit?.(text)}
    />
  );
}

/** How long typing pauses before a text setting reaches the workspace. */
export const kTextSettingPauseMs = 400;

/**
 * A text setting kept in the workspace. Keys change only the field; the workspace takes the
 * text once typing pauses, when the field is left and when it goes away. A workspace change
 * re-renders every view of it and queues a save, which at each key fell behind a fast typist:
 * the window held the keys back while a click went ahead, and the last ones landed in the next
 * field. The text follows the setting when it changes from outside (a provider's defaults).
 */
export function TextSetting(props: {
  value: string;
  onCommit(text: string): void;
  id?: string;
  className?: string;
  list?: string;
  placeholder?: string;
}) {
  const [text, setText] = useState(props.value);
  const state = useRef({ text: props.value, committed: props.value, onCommit: props.onCommit });
  state.current.onCommit = props.onCommit;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const commit = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const s = state.current;
    if (s.text === s.committed) return;
    s.committed = s.text;
    s.onCommit(s.text);
  };
  useEffect(() => {
    const s = state.current;
    if (props.value === s.committed) return;
    s.committed = props.value;
    s.text = props.value;
    setText(props.value);
  }, [props.value]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => commit, []);
  return (
    <input
      id={props.id}
      className={props.className}
      list={props.list}
      placeholder={props.placeholder}
      value={text}
      onChange={(e) => {
        state.current.text = e.target.value;
        setText(e.target.value);
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = setTimeout(commit, kTextSettingPauseMs);
      }}
      onBlur={commit}
    />
  );
}
