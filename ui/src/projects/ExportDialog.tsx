// Exporting chosen projects to a file, plain or sealed with a password.
import { useEffect, useMemo, useState } from "react";
import { translateUi } from "../i18n/translate";
import { PasswordInput } from "../components/PasswordInput";
import { CancelAndConfirm } from "../components/DialogActions";
import { exportProjects, secretStatus } from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { toast } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { keyFileRefs, keyListText } from "./exportKeys";

const kNone: never[] = [];

export function ExportDialog({ props, active, close }: DialogComponentProps) {
  const loaded = useWorkspaceStore((s) => s.workspace?.projects);
  const projects = loaded ?? kNone;
  const preset = props.projectIds as string[] | undefined;
  const [ticked, setTicked] = useState<Set<string>>(
    () => new Set(preset ?? projects.map((p) => p.id)),
  );
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [withKeys, setWithKeys] = useState(true);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const chosen = projects.filter((p) => ticked.has(p.id));
  const refs = useMemo(() => keyFileRefs(chosen), [chosen]);
  const ids = refs.map((r) => r.id).join(",");
  const [stored, setStored] = useState<Set<string>>(new Set());
  useEffect(() => {
    if (refs.length === 0) return setStored(new Set());
    let live = true;
    secretStatus(refs.map((r) => r.id)).then(
      (answer) =>
        live &&
        setStored(new Set(refs.filter((r) => answer[r.id]?.hasPrivateKey).map((r) => r.id))),
      () => live && setStored(new Set()),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ids]);
  // The mismatch line, once shown, follows the fields: it goes as soon as they match.
  const [checked, setChecked] = useState(false);
  const mismatch = password !== "" && password !== confirm;
  const shownError = checked && mismatch ? translateUi("As senhas não conferem.") : error;
  const pending = refs.filter((r) => !stored.has(r.id));
  const s = refs.length - pending.length;

  const run = async () => {
    setError("");
    if (chosen.length === 0) return setError(translateUi("Selecione ao menos um projeto."));
    if (mismatch) return setChecked(true);
    const name = chosen.length === 1 ? (chosen[0]?.name ?? "") : "pallwyn-projetos";
    const path = await shell
      .dialogSave({
        defaultPath: `${name}.pallwyn`,
        filters: [{ name: "Pallwyn", extensions: ["pallwyn", "vardane"] }],
      })
      .catch(() => null);
    if (!path) return;
    setBusy(true);
    try {
      await exportProjects(path, chosen, password || null, password !== "" && withKeys);
      toast(
        "success",
        password
          ? translateUi("{n} projeto(s) exportado(s) com senha.", { n: chosen.length })
          : translateUi("{n} projeto(s) exportado(s).", { n: chosen.length }),
      );
      close();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const keyBox = (
    <label className="check">
      <input type="checkbox" checked={withKeys} onChange={(e) => setWithKeys(e.target.checked)} />
      <span>
        {translateUi(
          "Levar as {n} chave(s) privada(s) no arquivo (no outro computador ficam guardadas no cofre do Pallwyn)",
          { n: pending.length },
        )}
      </span>
    </label>
  );
  let notice: React.ReactNode = null;
  if (refs.length > 0) {
    if (password && (withKeys || pending.length === 0)) {
      notice = (
        <div className="info-box">
          {pending.length > 0 && keyBox}
          {s > 0 && (
            <p>{translateUi("{n} chave(s) já guardada(s) no cofre vão junto.", { n: s })}</p>
          )}
        </div>
      );
    } else if (pending.length === 0) {
      notice = (
        <div className="warning">
          {translateUi("{n} chave(s) guardada(s) no cofre só vão junto num arquivo com senha.", {
            n: s,
          })}
        </div>
      );
    } else {
      const lines = keyListText(pending, translateUi("certificado"));
      notice = (
        <div className="warning">
          <strong>
            {translateUi("{n} conexão(ões) usam arquivo de chave privada.", { n: pending.length })}
          </strong>
          <p>
            {translateUi(
              "O arquivo da chave não vai no exportado, só o caminho: copie as chaves para o outro computador (no mesmo caminho, ou ajuste a conexão lá).",
            )}
          </p>
          {password ? (
            keyBox
          ) : (
            <p>{translateUi("Para levar as chaves junto, defina uma senha para o arquivo.")}</p>
          )}
          <details>
            <summary>{translateUi("Ver as chaves")}</summary>
            <pre className="mono">{lines}</pre>
          </details>
          <button
            type="button"
            onClick={() =>
              void shell.clipboardWriteText(lines).then(
                () => toast("info", translateUi("Lista copiada.")),
                () => undefined,
              )
            }
          >
            {translateUi("Copiar lista")}
          </button>
        </div>
      );
    }
  }

  return (
    <DialogFrame
      title={translateUi("Exportar projetos")}
      active={active}
      onClose={close}
      width={520}
      id="export-dialog"
      footer={
        <CancelAndConfirm
          onCancel={close}
          confirm={{
            id: "export-run",
            disabled: busy,
            onClick: () => void run(),
            children: busy ? translateUi("Exportando…") : translateUi("Exportar…"),
          }}
        />
      }
    >
      <div className="field">
        <span className="field-label">{translateUi("Projetos")}</span>
        {projects.map((p) => (
          <label key={p.id} className="check">
            <input
              type="checkbox"
              checked={ticked.has(p.id)}
              onChange={(e) =>
                setTicked((t) => {
                  const next = new Set(t);
                  if (e.target.checked) next.add(p.id);
                  else next.delete(p.id);
                  return next;
                })
              }
            />
            <span>{p.name}</span>
          </label>
        ))}
      </div>
      <div className="info-box">
        <strong>{translateUi("Sem senha:")}</strong>{" "}
        {translateUi("arquivo JSON legível, sem senhas nem frases-chave.")}
        <br />
        <strong>{translateUi("Com senha:")}</strong>{" "}
        {translateUi("tudo é criptografado (AES-256-GCM) e as senhas salvas vão junto.")}
      </div>
      <div className="row">
        <div className="field grow">
          <span className="field-label">{translateUi("Senha do arquivo (opcional)")}</span>
          <PasswordInput id="export-password" value={password} onValue={setPassword} />
        </div>
        <div className="field grow">
          <span className="field-label">{translateUi("Confirmar")}</span>
          <PasswordInput
            id="export-confirm"
            value={confirm}
            disabled={password === ""}
            onValue={setConfirm}
          />
        </div>
      </div>
      {notice}
      <div className="form-error" id="export-error">
        {shownError}
      </div>
    </DialogFrame>
  );
}
