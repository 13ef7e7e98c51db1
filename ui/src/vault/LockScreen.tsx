import { Network } from "lucide-react";
import { type FormEvent, useState } from "react";
import { vaultCreate, vaultUnlock } from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { translateUi } from "../i18n/translate";
import { PasswordInput } from "../components/PasswordInput";
import { useLanguageStore } from "../i18n/languageStore";
import { useVaultStatusStore } from "./vaultStatusStore";
import { newPasswordProblem } from "./passwordRules";

export interface LockScreenProps {
  mode: "create" | "unlock";
}

export function LockScreen({ mode }: LockScreenProps) {
  useLanguageStore((s) => s.lang);
  const refresh = useVaultStatusStore((s) => s.refresh);
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const create = mode === "create";
  // A check's line, once shown, follows the fields: it goes as soon as the check passes.
  const [checked, setChecked] = useState(false);
  const problem = create ? newPasswordProblem(password, confirmation) : null;
  const shownError = (checked ? problem : null) ?? error;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || password === "") return;
    setError(null);
    if (problem) {
      setChecked(true);
      return;
    }
    setBusy(true);
    try {
      await (create ? vaultCreate(password) : vaultUnlock(password));
      setPassword("");
      setConfirmation("");
      await refresh();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="lock-screen" data-mode={mode}>
      <form className="lock-card" onSubmit={(e) => void submit(e)}>
        <div className="lock-brand">
          <Network size={36} aria-hidden="true" />
          <span>Pallwyn</span>
        </div>
        <h2>{create ? translateUi("Criar senha mestre") : translateUi("Cofre bloqueado")}</h2>
        <p className="muted">
          {create
            ? translateUi(
                "As senhas e frases-chave das conexões ficam em um cofre criptografado por esta senha. Ela não pode ser recuperada.",
              )
            : translateUi("Digite a senha mestre para desbloquear.")}
        </p>
        <label className="field">
          <span>{translateUi("Senha mestre")}</span>
          <PasswordInput
            id="lock-password"
            autoFocus
            autoComplete={create ? "new-password" : "current-password"}
            value={password}
            onValue={setPassword}
          />
        </label>
        {create && (
          <label className="field">
            <span>{translateUi("Confirmar senha")}</span>
            <PasswordInput
              id="lock-confirm"
              autoComplete="new-password"
              value={confirmation}
              onValue={setConfirmation}
            />
          </label>
        )}
        <div className="lock-error" id="lock-error" role="alert">
          {shownError}
        </div>
        <button
          id="lock-submit"
          type="submit"
          className="primary"
          disabled={busy || password === ""}
        >
          {busy
            ? translateUi("Aguarde…")
            : create
              ? translateUi("Criar cofre")
              : translateUi("Desbloquear")}
        </button>
      </form>
    </div>
  );
}
