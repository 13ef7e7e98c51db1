// The generator panel: a value, its strength and the settings that make it.
import { Copy, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { copySecret } from "../vault/secureCopy";
import { estimateEntropyBits, generatePassword, strengthLevel, strengthText } from "./generate";
import {
  type PasswordGenSettings,
  bounded,
  kLengthBounds,
  kWordBounds,
  readPasswordGen,
  writePasswordGen,
} from "./settings";
import "./generator.css";

const kSliderMax = 64;

function separatorChoices() {
  return [
    { value: "-", label: "-" },
    { value: ".", label: "." },
    { value: "_", label: "_" },
    { value: " ", label: translateUi("espaço") },
    { value: "", label: translateUi("nenhum") },
  ];
}

// Characters of the monospaced value that fit on one line of the 460-pixel dialog.
const kValueLineChars = 54;

/** Lines the value field needs to show the whole value, at most 4 (then it scrolls). */
export function valueRows(value: string): number {
  return Math.min(4, Math.max(1, Math.ceil(value.length / kValueLineChars)));
}

export function PasswordGenerator({ onValue }: { onValue?(value: string): void }) {
  useLanguageStore((s) => s.lang);
  const [settings, setSettings] = useState<PasswordGenSettings>(readPasswordGen);
  const [value, setValue] = useState(() => generatePassword(settings));
  const report = useRef(onValue);
  report.current = onValue;

  useEffect(() => {
    report.current?.(value);
  }, [value]);

  const change = (patch: Partial<PasswordGenSettings>) => {
    const next = { ...settings, ...patch };
    setSettings(next);
    writePasswordGen(next);
    setValue(generatePassword(next));
  };

  const bits = estimateEntropyBits(settings);
  const level = strengthLevel(bits);
  const length = bounded(settings.length, kLengthBounds);
  const words = bounded(settings.words, kWordBounds);
  const check = (
    key: "upper" | "lower" | "digits" | "symbols" | "avoidAmbiguous" | "capitalize" | "addNumber",
    label: string,
  ) => (
    <label className="check">
      <input
        type="checkbox"
        data-setting={key}
        checked={settings[key] === true}
        onChange={(e) => change({ [key]: e.target.checked })}
      />
      <span>{label}</span>
    </label>
  );

  return (
    <div className="password-gen">
      {/* Its own full-width lines: a long pass phrase or password is shown whole. */}
      <textarea
        id="password-gen-value"
        className="mono password-gen-value"
        readOnly
        rows={valueRows(value)}
        value={value}
        aria-label={translateUi("Senha gerada")}
        onFocus={(e) => e.currentTarget.select()}
      />
      <div className="row">
        <button
          type="button"
          id="password-gen-again"
          title={translateUi("Gerar de novo")}
          onClick={() => setValue(generatePassword(settings))}
        >
          <RefreshCw size={14} /> {translateUi("Gerar de novo")}
        </button>
        <button type="button" id="password-gen-copy" onClick={() => void copySecret(value)}>
          <Copy size={14} /> {translateUi("Copiar")}
        </button>
      </div>
      <div className="strength">
        <div className="strength-track">
          <div
            className={`strength-bar level-${level}`}
            style={{ width: `${Math.min(1, bits / 128) * 100}%` }}
          />
        </div>
        <span id="password-gen-strength">{strengthText(bits)}</span>
      </div>
      <div className="row" role="radiogroup">
        <label className="check">
          <input
            type="radio"
            name="password-gen-mode"
            checked={settings.mode !== "words"}
            onChange={() => change({ mode: "chars" })}
          />
          <span>{translateUi("Caracteres")}</span>
        </label>
        <label className="check">
          <input
            type="radio"
            name="password-gen-mode"
            data-mode="words"
            checked={settings.mode === "words"}
            onChange={() => change({ mode: "words" })}
          />
          <span>{translateUi("Frase (palavras)")}</span>
        </label>
      </div>
      {settings.mode !== "words" ? (
        <div className="password-gen-options">
          <label className="field">
            <span className="field-label">{translateUi("Tamanho: {n}", { n: length })}</span>
            <input
              type="range"
              min={kLengthBounds[0]}
              max={kSliderMax}
              value={Math.min(kSliderMax, length)}
              onChange={(e) => change({ length: Number(e.target.value) })}
            />
          </label>
          <div className="row wrap">
            {check("upper", translateUi("A–Z"))}
            {check("lower", translateUi("a–z"))}
            {check("digits", translateUi("0–9"))}
            {check("symbols", translateUi("!@#$%"))}
          </div>
          {check("avoidAmbiguous", translateUi("Sem caracteres parecidos (l 1 I O 0)"))}
        </div>
      ) : (
        <div className="password-gen-options">
          <label className="field">
            <span className="field-label">{translateUi("Palavras: {n}", { n: words })}</span>
            <input
              type="range"
              min={kWordBounds[0]}
              max={kWordBounds[1]}
              value={words}
              onChange={(e) => change({ words: Number(e.target.value) })}
            />
          </label>
          <label className="field">
            <span className="field-label">{translateUi("Separador")}</span>
            <select
              value={settings.separator}
              onChange={(e) => change({ separator: e.target.value })}
            >
              {separatorChoices().map((c) => (
                <option key={c.label} value={c.value}>
                  {c.label}
                </option>
              ))}
            </select>
          </label>
          {check("capitalize", translateUi("Maiúscula no início"))}
          {check("addNumber", translateUi("Número no fim"))}
        </div>
      )}
    </div>
  );
}
