// The selected item: its fields masked until asked for, copy buttons, live code, history.
import { Copy, ExternalLink, Eye, EyeOff, Pencil, Star, Trash2 } from "lucide-react";
import { type ReactNode, useEffect, useState } from "react";
import { copyItemField } from "./secureCopy";
import { translateUi } from "../i18n/translate";
import { locale } from "../i18n/language";
import type { ItemSummary } from "../ipc/vaultItems";
import { shell } from "../ipc/shell";
import { useLanguageStore } from "../i18n/languageStore";
import { askDeleteItem } from "./menus";
import { revealKey, useRevealStore } from "./reveal";
import { LiveTotp, TotpCodeView } from "./TotpBadge";
import type { TotpPoller } from "./totpCodes";
import { itemIcon } from "./VaultTree";
import { openableUrl } from "./tree";
import { useVaultStore } from "./vaultStore";

export const kMask = "••••••••••••";

export function formatDate(seconds: number, lang: "pt" | "en"): string {
  return new Date(seconds * 1000).toLocaleString(locale(lang), {
    dateStyle: "short",
    timeStyle: "short",
  });
}

function CopyButton({ id, field }: { id: string; field: string }) {
  return (
    <button
      type="button"
      className="icon-button"
      data-copy={field}
      title={translateUi("Copiar")}
      aria-label={translateUi("Copiar")}
      onClick={() => void copyItemField(id, field)}
    >
      <Copy size={14} />
    </button>
  );
}

function Line({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="card-line">
      <span className="card-label">{label}</span>
      <div className="card-value">{children}</div>
    </div>
  );
}

/** A masked value with "Mostrar"/"Ocultar" and, optionally, its copy button. */
function Secret({
  id,
  field,
  multiline,
  copy,
}: {
  id: string;
  field: string;
  multiline?: boolean;
  copy?: boolean;
}) {
  const shown = useRevealStore((s) => s.shown[revealKey(id, field)]);
  const reveal = useRevealStore((s) => s.reveal);
  const hide = useRevealStore((s) => s.hide);
  const visible = shown !== undefined;
  return (
    <div className="secret" data-field={field} data-revealed={visible || undefined}>
      <span className={`${multiline ? "pre-line " : ""}mono secret-text`}>
        {visible ? shown : kMask}
      </span>
      <button
        type="button"
        className="icon-button"
        data-reveal={field}
        title={visible ? translateUi("Ocultar") : translateUi("Mostrar")}
        aria-label={visible ? translateUi("Ocultar") : translateUi("Mostrar")}
        onClick={() => (visible ? hide(id, field) : void reveal(id, field))}
      >
        {visible ? <EyeOff size={14} /> : <Eye size={14} />}
      </button>
      {copy && <CopyButton id={id} field={field} />}
    </div>
  );
}

export function ItemCard({ item, totp }: { item: ItemSummary; totp: TotpPoller }) {
  const lang = useLanguageStore((s) => s.lang);
  const [historyOpen, setHistoryOpen] = useState(true);
  const login = item.kind === "login";
  const store = useVaultStore.getState;

  // Leaving the card (another item, the editor, the tab closed) hides what it showed.
  useEffect(() => () => useRevealStore.getState().hideAll(), [item.id]);

  return (
    <div className="item-card" id="vault-card" data-item-id={item.id}>
      <div className="card-head">
        {itemIcon(item, 18)}
        <h2>{item.title}</h2>
        <span className="spacer" />
        <button
          type="button"
          className={`icon-button${item.favorite ? " star" : ""}`}
          title={item.favorite ? translateUi("Tirar dos favoritos") : translateUi("Favoritar")}
          aria-label={item.favorite ? translateUi("Tirar dos favoritos") : translateUi("Favoritar")}
          onClick={() => void store().toggleFavorite(item.id)}
        >
          <Star size={16} fill={item.favorite ? "currentColor" : "none"} />
        </button>
        <button type="button" id="vault-card-edit" onClick={() => void store().startEdit(item.id)}>
          <Pencil size={14} /> {translateUi("Editar")}
        </button>
        <button type="button" className="danger" onClick={() => void askDeleteItem(item)}>
          <Trash2 size={14} /> {translateUi("Excluir")}
        </button>
      </div>
      {login && (item.username || !item.hasPassword) && (
        <Line label={translateUi("Usuário")}>
          <span className="card-text">{item.username || "—"}</span>
          {item.username && <CopyButton id={item.id} field="username" />}
        </Line>
      )}
      {login && item.hasPassword && (
        <Line label={translateUi("Senha")}>
          <Secret id={item.id} field="password" copy />
        </Line>
      )}
      {login && item.hasTotp && (
        <Line label={translateUi("Autenticador")}>
          <span id="vault-card-totp">
            <LiveTotp
              poller={totp}
              id={item.id}
              render={(code, now) =>
                code ? <TotpCodeView code={code} now={now} showSeconds /> : "…"
              }
            />
          </span>
          <CopyButton id={item.id} field="totp" />
        </Line>
      )}
      {login && item.url && (
        <Line label={translateUi("Endereço")}>
          <span className="card-text">{item.url}</span>
          <button
            type="button"
            className="icon-button"
            title={translateUi("Abrir no navegador")}
            aria-label={translateUi("Abrir no navegador")}
            onClick={() => void shell.open(openableUrl(item.url ?? "")).catch(() => undefined)}
          >
            <ExternalLink size={14} />
          </button>
          <CopyButton id={item.id} field="url" />
        </Line>
      )}
      {item.hasNotes && (
        <Line label={login ? translateUi("Notas") : translateUi("Conteúdo")}>
          <Secret id={item.id} field="notes" multiline />
        </Line>
      )}
      {item.folder && (
        <Line label={translateUi("Pasta")}>
          <span className="card-text">{item.folder}</span>
        </Line>
      )}
      {login && item.hasPassword && (
        <Line label={translateUi("Histórico")}>
          {item.history.length === 0 ? (
            <span className="muted">
              {translateUi(
                "Nenhuma troca ainda: ao trocar a senha, a anterior fica guardada aqui (até 20).",
              )}
            </span>
          ) : (
            <div className="history">
              <button type="button" className="link" onClick={() => setHistoryOpen(!historyOpen)}>
                {translateUi("Senhas anteriores ({n})", { n: item.history.length })}
              </button>
              {historyOpen &&
                item.history.map((changed, i) => (
                  <div key={i} className="history-entry">
                    <span className="muted">
                      {translateUi("até {data}", { data: formatDate(changed, lang) })}
                    </span>
                    <Secret id={item.id} field={`history:${i}`} />
                  </div>
                ))}
            </div>
          )}
        </Line>
      )}
      <div className="card-dates muted">
        {translateUi("Criado em {data}", { data: formatDate(item.created, lang) })}
        {" · "}
        {translateUi("Alterado em {data}", { data: formatDate(item.updated, lang) })}
      </div>
    </div>
  );
}
