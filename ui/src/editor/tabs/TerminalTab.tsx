// The terminal tab: an appearance of the connection's own over the general terminal settings.
import { translateUi } from "../../i18n/translate";
import { TerminalTab as TerminalSettings } from "../../settings/TerminalTab";
import type { EditorTabProps } from "../draft";
import { Toggle } from "../fields";

// What a connection may set apart from the general terminal settings.
const kOwnKeys = ["fontFamily", "fontSize", "lineHeight", "themeId", "customTheme"];

export function TerminalTab({ draft }: EditorTabProps) {
  const { node, workspace, setPart } = draft;
  return (
    <>
      <Toggle
        label={translateUi(
          "Usar aparência própria nesta conexão (ex.: tema vermelho para produção)",
        )}
        checked={node.terminal !== undefined}
        onChange={(on) => {
          if (!on) return setPart("terminal", undefined);
          const t = workspace.settings.terminal;
          const copy: Record<string, unknown> = {};
          for (const k of kOwnKeys) {
            if (t[k] !== undefined) copy[k] = t[k];
          }
          setPart("terminal", copy);
        }}
      />
      {node.terminal && (
        <TerminalSettings
          draft={node.terminal}
          change={(patch) => setPart("terminal", { ...node.terminal, ...patch })}
        />
      )}
    </>
  );
}
