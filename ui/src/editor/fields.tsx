// Form pieces of the connection editor.
import { type ReactNode, useState } from "react";
import { connectionSummary } from "../connections/summary";
import type { ConnectionNode } from "../connections/types";
import { translateUi } from "../i18n/translate";

export function F({
  label,
  hint,
  children,
  grow,
}: {
  label: ReactNode;
  hint?: ReactNode;
  children: ReactNode;
  grow?: boolean;
}) {
  return (
    <div className={`field${grow ? " grow" : ""}`}>
      <span className="field-label">{label}</span>
      {children}
      {hint && <span className="hint">{hint}</span>}
    </div>
  );
}

export function Text(props: {
  value: string | undefined;
  onChange(v: string): void;
  placeholder?: string;
  id?: string;
  autoFocus?: boolean;
  type?: string;
}) {
  return (
    <input
      type={props.type ?? "text"}
      id={props.id}
      autoFocus={props.autoFocus}
      value={props.value ?? ""}
      placeholder={props.placeholder}
      onChange={(e) => props.onChange(e.target.value)}
    />
  );
}

/** A number input: an emptied field holds 0. */
export function Num(props: {
  value: number | undefined;
  onChange(v: number): void;
  min?: number;
  max?: number;
  id?: string;
}) {
  return (
    <input
      type="number"
      className="number"
      id={props.id}
      min={props.min}
      max={props.max}
      value={props.value ?? ""}
      onChange={(e) => props.onChange(e.target.value === "" ? 0 : Number(e.target.value))}
    />
  );
}

export function Toggle(props: {
  label: ReactNode;
  checked: boolean;
  onChange(v: boolean): void;
  title?: string;
  id?: string;
  disabled?: boolean;
}) {
  return (
    <label className="check" title={props.title}>
      <input
        type="checkbox"
        id={props.id}
        disabled={props.disabled}
        checked={props.checked}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <span>{props.label}</span>
    </label>
  );
}

export function Select<T extends string | number>(props: {
  value: T;
  options: ReadonlyArray<readonly [T, string]>;
  onChange(v: T): void;
  id?: string;
}) {
  return (
    <select
      id={props.id}
      value={String(props.value)}
      onChange={(e) => {
        const o = props.options.find(([v]) => String(v) === e.target.value);
        if (o) props.onChange(o[0]);
      }}
    >
      {props.options.map(([v, label]) => (
        <option key={String(v)} value={String(v)}>
          {label}
        </option>
      ))}
    </select>
  );
}

export function PasswordField(props: {
  label: string;
  hint?: string;
  stored: boolean;
  value: string;
  clear: boolean;
  onValue(v: string): void;
  onClear(v: boolean): void;
  id?: string;
  /** Shown but not in use (kept in place so the fields below do not move). */
  disabled?: boolean;
}) {
  return (
    <F label={props.label} hint={props.hint}>
      <input
        type="password"
        id={props.id}
        autoComplete="new-password"
        value={props.value}
        disabled={props.clear || props.disabled}
        placeholder={
          props.stored && !props.clear
            ? translateUi("•••••• (salva no cofre — digite para trocar)")
            : undefined
        }
        onChange={(e) => props.onValue(e.target.value)}
      />
      {props.stored && (
        <Toggle
          label={translateUi("Remover valor salvo")}
          checked={props.clear}
          disabled={props.disabled}
          onChange={props.onClear}
        />
      )}
    </F>
  );
}

export function JumpHostPicker(props: {
  value: string | undefined;
  candidates: ConnectionNode[];
  hint: string;
  onChange(v: string | undefined): void;
}) {
  const known = props.candidates.some((c) => c.id === props.value);
  return (
    <F label={translateUi("Conectar através de (jump host)")} hint={props.hint}>
      <select
        id="jump-host"
        value={props.value ?? ""}
        onChange={(e) => props.onChange(e.target.value || undefined)}
      >
        <option value="">{translateUi("— direto, sem jump host —")}</option>
        {props.candidates.map((c) => (
          <option key={c.id} value={c.id}>{`${c.name} (${connectionSummary(c)})`}</option>
        ))}
        {props.value && !known && (
          <option value={props.value}>{translateUi("(conexão apagada ou inválida)")}</option>
        )}
      </select>
    </F>
  );
}

const kPresets = [60, 120, 240];

/** An interval in whole minutes: off (absent) or a value from 1 to 10080. */
export function IntervalField(props: {
  label: string;
  hint?: string;
  value: number | undefined;
  onChange(v: number | undefined): void;
}) {
  const on = typeof props.value === "number";
  const preset = on && kPresets.includes(props.value as number);
  const [custom, setCustom] = useState(on && !preset);
  const inHours = on && (props.value as number) >= 60 && (props.value as number) % 60 === 0;
  const [unit, setUnit] = useState<"min" | "h">(inHours ? "h" : "min");
  const shown = on ? String(unit === "h" ? (props.value as number) / 60 : props.value) : "";
  const [text, setText] = useState(shown);
  const commit = (t: string, u: "min" | "h") => {
    const n = Number(t.replace(",", "."));
    if (!(n > 0)) return;
    props.onChange(Math.min(10080, Math.max(1, Math.round(u === "h" ? n * 60 : n))));
  };
  return (
    <div className="field">
      <Toggle
        label={props.label}
        title={props.hint}
        checked={on}
        onChange={(v) => props.onChange(v ? 120 : undefined)}
      />
      {on && (
        <div className="row">
          <span>{translateUi("a cada")}</span>
          <select
            value={custom ? "other" : String(props.value)}
            onChange={(e) => {
              if (e.target.value === "other") {
                setCustom(true);
                setText(shown);
              } else {
                setCustom(false);
                props.onChange(Number(e.target.value));
              }
            }}
          >
            <option value="60">{translateUi("1 hora")}</option>
            <option value="120">{translateUi("{n} horas", { n: 2 })}</option>
            <option value="240">{translateUi("{n} horas", { n: 4 })}</option>
            <option value="other">{translateUi("Outro…")}</option>
          </select>
          {custom && (
            <>
              <input
                type="text"
                className="number"
                value={text}
                onChange={(e) => {
                  setText(e.target.value);
                  commit(e.target.value, unit);
                }}
                onBlur={() => setText(shown)}
              />
              <select
                value={unit}
                onChange={(e) => {
                  const u = e.target.value as "min" | "h";
                  setUnit(u);
                  commit(text, u);
                }}
              >
                <option value="min">{translateUi("minutos")}</option>
                <option value="h">{translateUi("horas")}</option>
              </select>
            </>
          )}
        </div>
      )}
    </div>
  );
}
