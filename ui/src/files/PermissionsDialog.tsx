// The permissions of the selected entries: a grid of who by what, and the octal mode.
import { useState } from "react";
import { translateUi } from "../i18n/translate";
import { CancelAndConfirm } from "../components/DialogActions";
import { sftpChmod } from "../ipc/files";
import { errorText } from "../ipc/invoke";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { toast } from "../shell/uiStore";
import { files } from "./filesStore";
import {
  type Right,
  type Who,
  hasRight,
  modeToOctal,
  parseOctal,
  toggleRight,
} from "./permissions";

const kWho: Array<[Who, string]> = [
  [0, "Dono"],
  [1, "Grupo"],
  [2, "Outros"],
];
const kRights: Array<[Right, string]> = [
  [0, "Ler"],
  [1, "Gravar"],
  [2, "Executar"],
];

export function PermissionsDialog({ props, active, close }: DialogComponentProps) {
  const sessionId = String(props.sessionId ?? "");
  const paths = Array.isArray(props.paths) ? (props.paths as string[]) : [];
  const [text, setText] = useState(() => modeToOctal(Number(props.mode ?? 0o644)));
  const [busy, setBusy] = useState(false);
  const mode = parseOctal(text);
  const apply = async () => {
    if (mode === null) return;
    setBusy(true);
    try {
      await sftpChmod(sessionId, paths, mode);
      close();
      await files().refresh(sessionId);
    } catch (error) {
      toast(
        "error",
        translateUi("Não foi possível mudar as permissões: {erro}", { erro: errorText(error) }),
      );
      setBusy(false);
    }
  };
  return (
    <DialogFrame
      title={translateUi("Permissões")}
      width={380}
      active={active}
      onClose={close}
      id="permissions-dialog"
      footer={
        <CancelAndConfirm
          spacer={false}
          onCancel={close}
          confirm={{
            disabled: mode === null || busy,
            onClick: () => void apply(),
            children: translateUi("Aplicar"),
          }}
        />
      }
    >
      <table className="perm-grid">
        <thead>
          <tr>
            <th />
            {kRights.map(([r, label]) => (
              <th key={r}>{translateUi(label)}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {kWho.map(([w, label]) => (
            <tr key={w}>
              <th>{translateUi(label)}</th>
              {kRights.map(([r]) => (
                <td key={r}>
                  <input
                    type="checkbox"
                    data-perm={`${w}${r}`}
                    checked={mode !== null && hasRight(mode, w, r)}
                    disabled={mode === null}
                    onChange={() => mode !== null && setText(modeToOctal(toggleRight(mode, w, r)))}
                  />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <label className="field">
        <span>{translateUi("Modo (octal)")}</span>
        <input
          id="permissions-octal"
          className="mono"
          maxLength={4}
          value={text}
          onChange={(e) => setText(e.target.value.trim())}
        />
      </label>
      {mode === null && (
        <p className="hint">{translateUi("Use 3 ou 4 dígitos de 0 a 7 (ex.: 755, 644).")}</p>
      )}
    </DialogFrame>
  );
}
