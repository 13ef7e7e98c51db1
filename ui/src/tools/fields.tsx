// The fields the tools' forms share.
import { translateUi } from "../i18n/translate";

/** The number typed, kept in [min, max]; what is not one (or is 0) is `min`. */
export const numberIn = (text: string, min: number, max: number) =>
  Math.min(max, Math.max(min, Number(text) || min));

/** A number under its label; `keep` makes what is typed a number the field takes. */
export function NumberField(props: {
  id?: string;
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  disabled: boolean;
  keep?(text: string): number;
  onChange(value: number): void;
}) {
  const keep = props.keep ?? ((text: string) => numberIn(text, props.min, props.max));
  return (
    <label>
      {props.label}
      <input
        id={props.id}
        type="number"
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        disabled={props.disabled}
        onChange={(e) => props.onChange(keep(e.target.value))}
      />
    </label>
  );
}

/** The time-out of one probe, in milliseconds: at least 100 (a longer one is kept as typed). */
export function TimeoutField(props: {
  id?: string;
  value: number;
  max: number;
  disabled: boolean;
  onChange(ms: number): void;
}) {
  return (
    <NumberField
      {...props}
      label={translateUi("Tempo limite (ms)")}
      min={100}
      step={100}
      keep={(text) => numberIn(text, 100, Infinity)}
    />
  );
}

/** A checkbox with its label after it. */
export function CheckField(props: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(checked: boolean): void;
}) {
  return (
    <label className="check">
      <input
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      {props.label}
    </label>
  );
}

/** A one-line text field under its label; `wide` takes the form's whole row. */
export function TextField(props: {
  id: string;
  label: string;
  value: string;
  disabled: boolean;
  placeholder?: string;
  wide?: boolean;
  onChange(text: string): void;
}) {
  return (
    <label className={props.wide ? "wide" : undefined}>
      {props.label}
      <input
        id={props.id}
        value={props.value}
        disabled={props.disabled}
        placeholder={props.placeholder}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </label>
  );
}
