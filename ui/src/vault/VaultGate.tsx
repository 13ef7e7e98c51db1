import { type ReactNode, useEffect, useRef } from "react";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { useVaultStatusStore } from "./vaultStatusStore";
import { LockScreen } from "./LockScreen";

/**
 * Shows the lock screen until the vault exists and is unlocked. Once shown, the application
 * stays mounted: a later lock only covers it, so open sessions keep running.
 */
export function VaultGate({ children }: { children: ReactNode }) {
  useLanguageStore((s) => s.lang);
  const status = useVaultStatusStore((s) => s.status);
  const error = useVaultStatusStore((s) => s.error);
  const refresh = useVaultStatusStore((s) => s.refresh);
  const shown = useRef(false);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  if (!status) {
    return (
      <div className="full-message" id="vault-gate-message">
        {error
          ? translateUi("Erro ao acessar o cofre: {erro}", { erro: error })
          : translateUi("Carregando…")}
      </div>
    );
  }
  if (status.unlocked) shown.current = true;
  return (
    <>
      {shown.current && children}
      {!status.unlocked && <LockScreen mode={status.exists ? "unlock" : "create"} />}
    </>
  );
}
