// The generator as a dialog: stand-alone (copy, or save as a new login) or for the item
// editor, which takes the chosen value.
import { useRef } from "react";
import { translateUi } from "../i18n/translate";
import { shellAction } from "../shell/actions";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { useVaultStore } from "../vault/vaultStore";
import { copySecret } from "../vault/secureCopy";
import { PasswordGenerator } from "./PasswordGenerator";

export function PasswordGenDialog({ props, active, close }: DialogComponentProps) {
  const onUse = typeof props.onUse === "function" ? (props.onUse as (value: string) => void) : null;
  const value = useRef("");

  const footer = onUse ? (
    <>
      <button type="button" onClick={close}>
        {translateUi("Cancelar")}
      </button>
      <button
        type="button"
        id="password-gen-use"
        className="primary"
        onClick={() => {
          onUse(value.current);
          close();
        }}
      >
        {translateUi("Usar esta senha")}
      </button>
    </>
  ) : (
    <>
      <button
        type="button"
        id="password-gen-save"
        title={translateUi("Cria um login no cofre de senhas com esta senha")}
        onClick={() => {
          const password = value.current;
          close();
          void shellAction("openVaultTab")?.();
          useVaultStore.getState().startNew("login", { password });
        }}
      >
        {translateUi("Salvar no cofre")}
      </button>
      <span className="spacer" />
      <button type="button" onClick={close}>
        {translateUi("Fechar")}
      </button>
      <button type="button" className="primary" onClick={() => void copySecret(value.current)}>
        {translateUi("Copiar")}
      </button>
    </>
  );

  return (
    <DialogFrame
      title={translateUi("Gerador de senha")}
      width={460}
      active={active}
      onClose={close}
      footer={footer}
      id="password-gen-dialog"
    >
      <PasswordGenerator onValue={(v) => (value.current = v)} />
    </DialogFrame>
  );
}
