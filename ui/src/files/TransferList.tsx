// The running transfers and external edits of one session, with progress and cancel.
import { formatDateTime } from "../i18n/numbers";
import { ArrowDown, ArrowUp, X } from "lucide-react";
import { translateUi } from "../i18n/translate";
import { stopEditing } from "./actions";
import { files, useFilesStore } from "./filesStore";
import { percentOf, statusText } from "./transfers";

const clock = (at: number) => formatDateTime(at, { timeStyle: "short" });

export function TransferList({ sessionId }: { sessionId: string }) {
  const transfers = useFilesStore((s) => s.transfers).filter((t) => t.sessionId === sessionId);
  const edits = useFilesStore((s) => s.edits).filter((e) => e.sessionId === sessionId);
  if (transfers.length === 0 && edits.length === 0) return null;
  return (
    <div className="fb-transfers" aria-live="polite">
      {transfers.map((t) => (
        <div
          key={`t${t.id}`}
          className={`fb-transfer ${t.status}`}
          data-transfer={t.id}
          data-status={t.status}
          data-direction={t.direction}
          data-percent={percentOf(t)}
          title={t.error}
        >
          {t.direction === "up" ? <ArrowUp size={13} /> : <ArrowDown size={13} />}
          <span className="fb-transfer-name">{t.name}</span>
          <span className="fb-transfer-state">{statusText(t)}</span>
          {t.status === "running" && (
            <button
              type="button"
              className="icon-button"
              title={translateUi("Cancelar")}
              aria-label={translateUi("Cancelar")}
              data-action="cancel-transfer"
              onClick={() => files().cancelTransfer(t.id)}
            >
              <X size={12} />
            </button>
          )}
          <div className="fb-bar">
            <div style={{ width: `${percentOf(t)}%` }} />
          </div>
        </div>
      ))}
      {edits.map((e) => (
        <div key={`e${e.id}`} className="fb-transfer edit" data-edit={e.id}>
          <span className="fb-transfer-name">{e.name}</span>
          <span className="fb-transfer-state">
            {e.uploading
              ? translateUi("enviando…")
              : e.lastUpload !== null
                ? translateUi("salvo às {hora}", { hora: clock(e.lastUpload) })
                : translateUi("editando")}
          </span>
          <button
            type="button"
            className="icon-button"
            title={translateUi("Parar de acompanhar")}
            aria-label={translateUi("Parar de acompanhar")}
            onClick={() => stopEditing(e.id)}
          >
            <X size={12} />
          </button>
        </div>
      ))}
    </div>
  );
}
