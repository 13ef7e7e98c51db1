// Importing projects from an export file.
import { useState } from "react";
import { translateUi } from "../i18n/translate";
import { PasswordInput } from "../components/PasswordInput";
import { CancelAndConfirm } from "../components/DialogActions";
import { type ImportPeek, importFile, importPeek } from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { toast } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { importSummary } from "./exportKeys";

export function ImportDialog({ active, close }: DialogComponentProps) {
  const [picked, setPicked] = useState<{ path: string; peek: ImportPeek } | null>(null);
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const sealed = picked?.peek.encrypted === true;

  const choose = async () => {
    setError("");
    const paths = await shell
      .dialogOpen({
        multiple: false,
        directory: false,
        filters: [{ name: "Pallwyn", extensions: ["pallwyn", "vardane"] }],
      })
      .catch(() => null);
    const path = paths?.[0];
    if (!path) return;
    try {
      setPicked({ path, peek: await importPeek(path) });
    } catch (e) {
      setPicked(null);
      setError(errorText(e));
    }
  };
  const run = async () => {
    if (!picked) return;
    setError("");
    setBusy(true);
    try {
      const result = await importFile(picked.path, sealed ? password : null);
      useWorkspaceStore.getState().importProjects(result.projects);
      const n = result.projects.length;
      const { tunnels, folders } = importSummary(result.projects);
      let text =
        result.secretsImported > 0
          ? translateUi("{n} projeto(s) importado(s), {s} senha(s) no cofre.", {
              n,
              s: result.secretsImported,
            })
          : translateUi("{n} projeto(s) importado(s).", { n });
      if (tunnels > 0 || folders > 0)
        text += ` ${translateUi("Túneis: {t}, pastas de túneis: {f}.", { t: tunnels, f: folders })}`;
      toast("success", text);
      close();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <DialogFrame
      title={translateUi("Importar projetos")}
      active={active}
      onClose={close}
      width={520}
      id="import-dialog"
      footer={
        <CancelAndConfirm
          onCancel={close}
          confirm={{
            id: "import-run",
            disabled: !picked || busy || (sealed && password === ""),
            onClick: () => void run(),
            children: busy ? translateUi("Importando…") : translateUi("Importar"),
          }}
        />
      }
    >
      <button type="button" id="import-choose" onClick={() => void choose()}>
        {translateUi("Escolher arquivo .pallwyn…")}
      </button>
      {picked && (
        <div className="info-box">
          <div className="mono small">{picked.path}</div>
          {sealed
            ? translateUi("Arquivo criptografado — informe a senha usada na exportação.")
            : translateUi(
                "{n} projeto(s). Arquivo sem senha: nenhuma senha de conexão será importada.",
                { n: picked.peek.projectCount ?? 0 },
              )}
        </div>
      )}
      {sealed && (
        <div className="field">
          <span className="field-label">{translateUi("Senha do arquivo")}</span>
          <PasswordInput id="import-password" autoFocus value={password} onValue={setPassword} />
        </div>
      )}
      <p className="hint">
        {translateUi("Os projetos importados são adicionados aos existentes; nada é sobrescrito.")}
      </p>
      <div className="form-error" id="import-error">
        {error}
      </div>
    </DialogFrame>
  );
}
