// What the web pane says where its view would be: opening, closed or failed (with the way
// back), a load that failed, or that the page's own overlay covers it.
import type { WebLoadFailure } from "../ipc/web";
import { translateUi } from "../i18n/translate";
import { useTabStore } from "../tabs/tabStore";
import { addressRule } from "./model";

export function WebMessage(props: {
  tabId: string;
  status: string;
  error?: string;
  url: string;
  failure: WebLoadFailure | null;
  retryFailed(): void;
  /** The page's own overlay is up over a shown tab. */
  covered: boolean;
}) {
  const { status, failure } = props;
  if (status === "connecting") {
    return (
      <p className="muted" data-state="connecting">
        {translateUi("Abrindo {url}…", { url: addressRule(props.url) })}
      </p>
    );
  }
  if (status === "error" || status === "closed") {
    return (
      <>
        <p className={status === "error" ? "web-error" : "muted"} data-state={status} role="alert">
          {props.error || translateUi("Página fechada.")}
        </p>
        <button type="button" onClick={() => void useTabStore.getState().retry(props.tabId)}>
          {translateUi("Abrir de novo")}
        </button>
      </>
    );
  }
  if (failure) {
    return (
      <>
        <p className="web-error pre-line" data-state="load-failed" role="alert">
          {translateUi("Não foi possível abrir {url}: {motivo}", {
            url: failure.url,
            motivo: failure.reason,
          })}
        </p>
        <button type="button" data-action="retry-load" onClick={props.retryFailed}>
          {translateUi("Tentar de novo")}
        </button>
      </>
    );
  }
  if (props.covered) {
    return (
      <p className="muted" data-state="covered">
        {translateUi("A página volta quando a janela do Pallwyn fechar.")}
      </p>
    );
  }
  return null;
}

/** Whether the pane has anything to say (its state box is left out otherwise). */
export const hasMessage = (status: string, failure: WebLoadFailure | null, covered: boolean) =>
  status === "connecting" ||
  status === "error" ||
  status === "closed" ||
  failure !== null ||
  covered;
