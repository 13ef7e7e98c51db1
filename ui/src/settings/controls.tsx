// Small form controls of the settings dialog.
import { type ReactNode, useEffect, useState } from "react";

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
