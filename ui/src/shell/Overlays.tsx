// The overlays every screen uses: context menu, prompt, confirmation, the SSH prompts, toasts.
import { ChevronRight, X } from "lucide-react";
import {
  type CSSProperties,
  type FormEvent,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { hostkeyRespond, kbdRespond } from "../ipc/commands";
import { translateUi } from "../i18n/translate";
import { type MenuItem, useUiStore } from "./uiStore";
import { DialogFrame } from "./DialogFrame";
import { shownFingerprint } from "./fingerprint";
import { placeMenu, submenuOpensLeft } from "./menuPosition";
import { holdTooltips } from "./menuTooltips";

const ignore = () => undefined;

function MenuList({
  items,
  onChoose,
  style,
  className,
}: {
  items: MenuItem[];
  onChoose(item: MenuItem): void;
  style?: CSSProperties;
  className?: string;
}) {
  const [open, setOpen] = useState<number | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const [left, setLeft] = useState(false);
  useLayoutEffect(() => {
    const rect = ref.current?.getBoundingClientRect();
    if (rect) setLeft(submenuOpensLeft(rect.left, window.innerWidth));
  }, []);
  return (
    <div ref={ref} className={`menu ${className ?? ""}`} style={style} role="menu">
      {items.map((item, i) =>
        item.separator ? (
          <div key={i} className="menu-separator" role="separator" />
        ) : (
          <div
            key={i}
            role="menuitem"
            aria-disabled={item.disabled || undefined}
            title={item.title}
            className={`menu-item${item.disabled ? " disabled" : ""}${item.danger ? " danger" : ""}`}
            onMouseEnter={() => setOpen(item.submenu ? i : null)}
            onClick={(e) => {
              e.stopPropagation();
              if (item.disabled) return;
              if (item.submenu) setOpen(open === i ? null : i);
              else onChoose(item);
            }}
          >
            <span className="menu-check">{item.checked ? "✓" : ""}</span>
            <span className="menu-icon">{item.icon}</span>
            <span className="menu-label">{item.label}</span>
            {item.shortcut && <span className="menu-shortcut">{item.shortcut}</span>}
            {item.submenu && <ChevronRight size={14} />}
            {item.submenu && open === i && (
              <MenuList
                items={item.submenu}
                onChoose={onChoose}
                className={`submenu${left ? " left" : ""}`}
              />
            )}
          </div>
        ),
      )}
    </div>
  );
}

export function ContextMenu() {
  const menu = useUiStore((s) => s.menu);
  const closeMenu = useUiStore((s) => s.closeMenu);
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);

  useLayoutEffect(() => {
    if (!menu) return setPos(null);
    const el = ref.current;
    const w = el?.offsetWidth ?? 0;
    const h = el?.offsetHeight ?? 0;
    setPos(placeMenu(menu.x, menu.y, w, h, window.innerWidth, window.innerHeight));
  }, [menu]);

  useEffect(() => {
    if (!menu) return;
    return holdTooltips(document, menu.x, menu.y);
  }, [menu]);

  useEffect(() => {
    if (!menu) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) closeMenu();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        closeMenu();
      }
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", closeMenu);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", closeMenu);
    };
  }, [menu, closeMenu]);

  if (!menu) return null;
  return (
    <div
      ref={ref}
      className="menu-layer"
      style={{ left: pos?.left ?? menu.x, top: pos?.top ?? menu.y }}
    >
      <MenuList
        items={menu.items}
        onChoose={(item) => {
          closeMenu();
          item.action?.();
        }}
      />
    </div>
  );
}

/** The selection of a file name up to its last ".", so the extension stays unselected. */
export function initialSelection(value: string): [number, number] {
  const dot = value.lastIndexOf(".");
  return [0, dot > 0 ? dot : value.length];
}

export function PromptDialog() {
  const req = useUiStore((s) => s.promptReq);
  const [value, setValue] = useState("");
  const [save, setSave] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    setValue(req?.initial ?? "");
    setSave(false);
  }, [req]);
  useEffect(() => {
    const el = input.current;
    if (!req || !el) return;
    el.focus();
    if (!req.secret && req.initial) el.setSelectionRange(...initialSelection(req.initial));
  }, [req]);
  if (!req) return null;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    req.resolve({ value, save });
  };
  return (
    <DialogFrame title={req.title} width={420} onClose={() => req.resolve(null)} id="prompt-dialog">
      <form onSubmit={submit}>
        <p>{req.message}</p>
        <input
          ref={input}
          className="wide"
          type={req.secret ? "password" : "text"}
          value={value}
          onChange={(e) => setValue(e.target.value)}
        />
        {req.allowSave && (
          <label className="check">
            <input type="checkbox" checked={save} onChange={(e) => setSave(e.target.checked)} />
            {translateUi("Salvar no cofre")}
          </label>
        )}
        <div className="dialog-footer inline">
          <button type="button" onClick={() => req.resolve(null)}>
            {translateUi("Cancelar")}
          </button>
          <button type="submit" className="primary">
            {translateUi("OK")}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

export function ConfirmDialog() {
  const req = useUiStore((s) => s.confirmReq);
  const [dontAsk, setDontAsk] = useState(false);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    setDontAsk(false);
    // A destructive act never starts on its own button: Enter must not delete.
    if (req) ((req.focusCancel ?? req.danger) ? cancelRef : confirmRef).current?.focus();
  }, [req]);
  if (!req) return null;
  return (
    <DialogFrame
      title={req.title}
      width={req.detail ? 520 : 440}
      onClose={() => req.resolve("cancel", false)}
      id="confirm-dialog"
      footer={
        <>
          {!req.single && (
            <button ref={cancelRef} type="button" onClick={() => req.resolve("cancel", false)}>
              {translateUi("Cancelar")}
            </button>
          )}
          {req.altLabel && (
            <button type="button" onClick={() => req.resolve("alt", dontAsk)}>
              {req.altLabel}
            </button>
          )}
          <button
            ref={confirmRef}
            type="button"
            className={req.danger ? "danger" : "primary"}
            onClick={() => req.resolve("confirm", dontAsk)}
          >
            {req.confirmLabel ?? translateUi("Confirmar")}
          </button>
        </>
      }
    >
      <p className="pre-line">{req.message}</p>
      {req.detail && <pre className="detail">{req.detail}</pre>}
      {req.dontAskLabel && (
        <label className="check">
          <input type="checkbox" checked={dontAsk} onChange={(e) => setDontAsk(e.target.checked)} />
          {req.dontAskLabel}
        </label>
      )}
    </DialogFrame>
  );
}

export function KbdPrompt() {
  const req = useUiStore((s) => s.kbdPrompts[0]);
  const shiftKbd = useUiStore((s) => s.shiftKbd);
  const [answers, setAnswers] = useState<string[]>([]);
  useEffect(() => setAnswers(req ? req.fields.map(() => "") : []), [req]);
  if (!req) return null;
  const answer = (values: string[] | null) => {
    shiftKbd();
    void kbdRespond(req.requestId, values).catch(ignore);
  };
  return (
    <DialogFrame
      title={req.name.trim() || translateUi("Verificação do servidor")}
      width={460}
      onClose={() => answer(null)}
      id="kbd-prompt"
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          answer(answers);
        }}
      >
        <p className="muted">{`${req.user}@${req.host}`}</p>
        {req.instructions.trim() && <p className="pre-line">{req.instructions.trim()}</p>}
        {req.fields.map((f, i) => (
          <label key={i} className="field">
            <span>{f.prompt.trim() || translateUi("Resposta")}</span>
            <input
              type={f.echo ? "text" : "password"}
              autoFocus={i === 0}
              value={answers[i] ?? ""}
              onChange={(e) => setAnswers(answers.map((a, k) => (k === i ? e.target.value : a)))}
            />
          </label>
        ))}
        <div className="dialog-footer inline">
          <button type="button" onClick={() => answer(null)}>
            {translateUi("Cancelar")}
          </button>
          <button type="submit" className="primary">
            {translateUi("Enviar")}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

export function hostKeyTexts(kind: string, changed: boolean) {
  const protocol = kind === "rdp" ? "RDP" : kind === "ftps" ? "FTPS" : null;
  const title = changed
    ? protocol
      ? translateUi("ATENÇÃO: o certificado {protocolo} mudou", { protocolo: protocol })
      : translateUi("ATENÇÃO: a chave do host mudou")
    : protocol
      ? translateUi("Certificado desconhecido ({protocolo})", { protocolo: protocol })
      : translateUi("Host desconhecido");
  const text = changed
    ? translateUi(
        "A identificação do servidor é diferente da salva anteriormente. Isso pode indicar um ataque (man-in-the-middle) ou que o servidor foi reinstalado.",
      )
    : protocol
      ? translateUi(
          "Primeira conexão com este servidor. Ele usa um certificado que não é de uma autoridade conhecida (comum em servidores internos). Confira a impressão digital antes de aceitar.",
        )
      : translateUi(
          "Primeira conexão com este servidor. Confira a impressão digital antes de aceitar.",
        );
  const previousLabel = protocol
    ? translateUi("Certificado anterior")
    : translateUi("Chave anterior");
  const accept = changed
    ? protocol
      ? translateUi("Aceitar novo certificado")
      : translateUi("Aceitar nova chave")
    : translateUi("Aceitar e salvar");
  return { title, text, previousLabel, accept };
}

export function HostKeyPrompt() {
  const req = useUiStore((s) => s.hostKeys[0]);
  const shiftHostKey = useUiStore((s) => s.shiftHostKey);
  const reject = useRef<HTMLButtonElement>(null);
  useEffect(() => reject.current?.focus(), [req]);
  if (!req) return null;
  const changed = req.previous != null;
  const t = hostKeyTexts(req.kind, changed);
  const answer = (accept: boolean) => {
    shiftHostKey();
    void hostkeyRespond(req.requestId, accept).catch(ignore);
  };
  return (
    <DialogFrame
      title={t.title}
      width={560}
      onClose={() => answer(false)}
      id="hostkey-prompt"
      footer={
        <>
          <button ref={reject} type="button" onClick={() => answer(false)}>
            {translateUi("Rejeitar")}
          </button>
          <button
            type="button"
            className={changed ? "danger" : "primary"}
            onClick={() => answer(true)}
          >
            {t.accept}
          </button>
        </>
      }
    >
      <p>{t.text}</p>
      <dl className="details">
        <dt>{translateUi("Servidor")}</dt>
        <dd className="mono">{`${req.host}:${req.port}`}</dd>
        <dt>{translateUi("Algoritmo")}</dt>
        <dd className="mono">{req.algorithm}</dd>
        <dt>{translateUi("Impressão digital")}</dt>
        <dd className="mono">{shownFingerprint(req.kind, req.fingerprint)}</dd>
        {req.previous && (
          <>
            <dt>{t.previousLabel}</dt>
            <dd className="mono">{shownFingerprint(req.kind, req.previous.fingerprint)}</dd>
          </>
        )}
      </dl>
    </DialogFrame>
  );
}

export function Toasts() {
  const toasts = useUiStore((s) => s.toasts);
  const dismiss = useUiStore((s) => s.dismissToast);
  return (
    <div className="toasts" aria-live="polite">
      {toasts.map((t) => (
        <div
          key={t.id}
          className={`toast ${t.kind}`}
          role={t.kind === "error" ? "alert" : "status"}
        >
          <span>{t.text}</span>
          <button
            type="button"
            className="icon-button"
            aria-label={translateUi("Fechar")}
            onClick={() => dismiss(t.id)}
          >
            <X size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
