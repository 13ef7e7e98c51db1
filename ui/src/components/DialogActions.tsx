// The usual ends of a dialog's footer: what went wrong (if anything), Cancel, and the
// dialog's own action; or only Close.
import type { ButtonHTMLAttributes, ReactNode } from "react";
import { translateUi } from "../i18n/translate";

export interface CancelAndConfirmProps {
  onCancel(): void;
  /** The action's button (its label is the children); "primary" unless said otherwise. */
  confirm: ButtonHTMLAttributes<HTMLButtonElement> & { children: ReactNode };
  /** Shown at the start of the footer. */
  error?: ReactNode;
  /** Pushes the buttons to the end (default). */
  spacer?: boolean;
}

export function CancelAndConfirm({
  onCancel,
  confirm,
  error,
  spacer = true,
}: CancelAndConfirmProps) {
  return (
    <>
      {error ? (
        <span className="form-error" title={typeof error === "string" ? error : undefined}>
          {error}
        </span>
      ) : null}
      {spacer && <span className="spacer" />}
      <button type="button" onClick={onCancel}>
        {translateUi("Cancelar")}
      </button>
      <button type="button" className="primary" {...confirm} />
    </>
  );
}

/** Close: the dialog's one action ("primary") unless it has its own. */
export function CloseButton({ onClose, primary = true }: { onClose(): void; primary?: boolean }) {
  return (
    <button type="button" className={primary ? "primary" : undefined} onClick={onClose}>
      {translateUi("Fechar")}
    </button>
  );
}
