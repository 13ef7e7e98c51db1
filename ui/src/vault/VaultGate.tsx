import { type ReactNode, useEffect, useLayoutEffect, useRef } from "react";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { useVaultStatusStore } from "./vaultStatusStore";
import { LockScreen } from "./LockScreen";

/**
 * Shows the lock screen until the vault exists and is unlocked. Once shown, the application
 * stays mounted: a later lock only covers it, so open sessions keep running.
 * `onFirstScreen` runs once the first screen that is not the loading message (the lock card,
 * the application or the error) is committed: the window is shown then, so its first picture
 * is that screen rather than a blank page waiting for the vault's status.
 */
export function VaultGate({
  children,
  onFirstScreen,
}: {
  children: ReactNode;
  onFirstScreen?: () => void;
}) {
  useLanguageStore((s) => s.lang);
  const status = useVaultStatusStore((s) => s.status);
  const error = useVaultStatusStore((s) => s.error);
  const refresh = useVaultStatusStore((s) => s.refresh);
  const shown = useRef(false);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  // Layout effects run as the render is committed, with or without animation frames.
  const settled = status !== null || error !== null;
  useLayoutEffect(() => {
    if (settled) onFirstScreen?.();
  }, [settled, onFirstScreen]);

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
