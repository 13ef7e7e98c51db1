import { useEffect } from "react";
import { translateUi } from "../i18n/translate";
import { type Drawing, loadDrawing, useDrawing } from "../shell/drawing";
import { ColorField } from "../components/ColorField";
import type { Section } from "./model/defaults";
import { Check, Choice, Field, NumberField } from "./controls";
import { numberOr } from "./model/normalize";
import {
  effectivePalette,
  kFontSuggestions,
  kTerminalColorKeys,
  kTerminalThemes,
} from "./model/themes";

export interface DraftProps {
  draft: Section;
  change(patch: Section): void;
}

export function TerminalTab({ draft, change }: DraftProps) {
  const colors = effectivePalette(draft);
  const custom = draft.themeId === "custom";
  return (
    <div className="settings-tab" data-tab="terminal">
      <Field
        label={translateUi("Fonte")}
        hint={translateUi("Lista separada por vírgulas; a primeira instalada é usada.")}
      >
        <input
          id="settings-font"
          className="wide"
          list="font-suggestions"
          value={String(draft.fontFamily ?? "")}
          onChange={(e) => change({ fontFamily: e.target.value })}
        />
        <datalist id="font-suggestions">
          {kFontSuggestions.map((f) => (
            <option key={f} value={f} />
          ))}
        </datalist>
      </Field>
      <div className="row">
        <Field label={translateUi("Tamanho")}>
          <NumberField
            id="settings-font-size"
            value={draft.fontSize}
            min={8}
            max={40}
            toValue={(t) => numberOr(t, 14)}
            onValue={(fontSize) => change({ fontSize })}
          />
        </Field>
        <Field label={translateUi("Altura da linha")}>
          <NumberField
            value={draft.lineHeight}
            min={1}
            max={2}
            step={0.05}
            toValue={(t) => numberOr(t, 1)}
            onValue={(lineHeight) => change({ lineHeight })}
          />
        </Field>
      </div>
      <Field label={translateUi("Tema de cores")}>
        <Choice
          id="settings-terminal-theme"
          value={String(draft.themeId ?? "")}
          onChange={(themeId) =>
            themeId === "custom"
              ? change({ themeId, customTheme: effectivePalette(draft) })
              : change({ themeId })
          }
          options={[
            ...kTerminalThemes.map((t) => ({ value: t.id, label: translateUi(t.name) })),
            { value: "custom", label: translateUi("Personalizado…") },
          ]}
        />
      </Field>
      {custom && (
        <div className="color-grid">
          {kTerminalColorKeys.map((key) => (
            <label key={key} className="color-pick">
              <ColorField
                value={colors[key]}
                onChange={(color) => change({ customTheme: { ...colors, [key]: color } })}
              />
              <span>{key}</span>
            </label>
          ))}
        </div>
      )}
      <div
        className="terminal-preview"
        style={{
          background: colors.background,
          color: colors.foreground,
          fontFamily: String(draft.fontFamily ?? "monospace"),
          fontSize: `${Number(draft.fontSize) || 14}px`,
          lineHeight: Number(draft.lineHeight) || 1,
        }}
      >
        <div>
          <span style={{ color: colors.green }}>usuario@servidor</span>:
          <span style={{ color: colors.blue }}>~/projetos</span>$ ls -la
        </div>
        <div>
          <span style={{ color: colors.brightBlue }}>docs</span>{" "}
          <span style={{ color: colors.brightGreen }}>deploy.sh</span>{" "}
          <span style={{ color: colors.red }}>backup.tar.gz</span>
        </div>
        <div className="swatches">
          {(["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const).map(
            (k) => (
              <span key={k} className="swatch" style={{ background: colors[k] }} />
            ),
          )}
        </div>
      </div>
      <div className="row">
        <Field label={translateUi("Cursor")}>
          <Choice
            value={String(draft.cursorStyle ?? "block")}
            onChange={(cursorStyle) => change({ cursorStyle })}
            options={[
              { value: "block", label: translateUi("Bloco") },
              { value: "underline", label: translateUi("Sublinhado") },
              { value: "bar", label: translateUi("Barra") },
            ]}
          />
        </Field>
        <Field label={translateUi("Linhas de histórico")}>
          <NumberField
            value={draft.scrollback}
            min={100}
            max={200000}
            step={1000}
            toValue={(t) => numberOr(t, 1000)}
            onValue={(scrollback) => change({ scrollback })}
          />
        </Field>
      </div>
      <Check
        label={translateUi("Cursor piscando")}
        checked={draft.cursorBlink === true}
        onChange={(cursorBlink) => change({ cursorBlink })}
      />
      <Check
        id="settings-gpu"
        label={translateUi(
          "Usar a placa de vídeo (WebGL) para desenhar o terminal — mais rápido com muita saída",
        )}
        checked={draft.gpu !== false}
        onChange={(gpu) => change({ gpu })}
      />
      <GpuNote />
    </div>
  );
}

/** What the window does with the box at this start: the choice is read once, at start-up. */
function drawingNote(drawing: Drawing): string {
  const renderer = drawing.renderer ?? "";
  switch (drawing.state) {
    case "hardware":
      return translateUi("Em uso neste início: {renderer}.", { renderer });
    case "software":
      return translateUi(
        "Indisponível nesta máquina: só há desenho por software ({renderer}); o terminal usa o desenho comum.",
        { renderer },
      );
    case "unknown":
      return translateUi(
        "Indisponível: não foi possível ler a placa de vídeo; o terminal usa o desenho comum.",
      );
    case "off":
      return translateUi("Desligado neste início: o terminal usa o desenho comum.");
    case "forced-on":
      return translateUi("Neste início o desenho foi fixado por PALLWYN_COMPOSITING=on.");
    case "forced-off":
      return translateUi("Neste início o desenho foi fixado por PALLWYN_COMPOSITING=off.");
  }
}

function GpuNote() {
  const drawing = useDrawing((s) => s.drawing);
  useEffect(() => {
    void loadDrawing();
  }, []);
  return (
    <div id="settings-gpu-note" className="hint" data-gpu-state={drawing?.state ?? ""}>
      <div>{translateUi("Passa a valer no próximo início do programa.")}</div>
      {drawing && <div>{drawingNote(drawing)}</div>}
    </div>
  );
}
