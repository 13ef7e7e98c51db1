// The content of a database tab: the side panel (current database, version), the query tabs,
// the editor, the toolbar and the result of the active query tab.
import { FileUp, History, MessageSquareCode, Play, Plus, Square, X } from "lucide-react";
import {
  type PointerEvent,
  type RefObject,
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { connectionSummary } from "../connections/summary";
import { locale } from "../i18n/language";
import { useLanguageStore } from "../i18n/languageStore";
import { translateUi } from "../i18n/translate";
import type { TabContentProps } from "../shell/tabContent";
import { placeMenu } from "../shell/menuPosition";
import { ui } from "../shell/uiStore";
import { tabConnection } from "../tabs/store/view";
import { useTabStore } from "../tabs/tabStore";
import { ExportMenu } from "./ExportMenu";
import { historyLabel } from "./model/history";
import { type MadeTitle, kRowLimits, queryTabTitle } from "./model/paneState";
import { resultStatus } from "./model/statements";
import { lineAndColumn } from "./model/statements";
import { QueryEditor, commentEdit } from "./QueryEditor";
import { ResultGrid } from "./ResultGrid";
import { SchemaPanel } from "./SchemaPanel";
import type { DbSession } from "./session";
import { useSessionValue } from "./useSessionValue";
import { dbSession } from "./view";
import { followSizeDrag } from "../lib/sizeDrag";

const selectionOf = (el: HTMLTextAreaElement | null) =>
  el ? el.value.slice(el.selectionStart, el.selectionEnd) : "";

// Each part of the pane picks from the session only what it draws, so a key in the editor
// draws the editor alone.

interface TabHead {
  id: string;
  title: string;
  made?: MadeTitle;
}
// The list itself changes at each key (the active tab's text): its heads are what is drawn.
const sameHeads = (a: readonly TabHead[], b: readonly TabHead[]) =>
  a.length === b.length &&
  a.every((t, i) => t.id === b[i]?.id && t.title === b[i]?.title && t.made === b[i]?.made);

const QueryTabs = memo(function QueryTabs({ session }: { session: DbSession }) {
  useLanguageStore((s) => s.lang);
  const heads: readonly TabHead[] = useSessionValue(session, (x) => x.view.tabs, sameHeads);
  const active = useSessionValue(session, (x) => x.view.active);
  const rename = async (t: TabHead) => {
    const answer = await ui().prompt({
      title: translateUi("Renomear a aba"),
      message: translateUi("Nome da aba"),
      initial: queryTabTitle(t),
    });
    if (answer) session.renameTab(t.id, answer.value);
  };
  return (
    <div className="db-query-tabs" role="tablist" data-testid="db-query-tabs">
      {heads.map((t) => (
        <div
          key={t.id}
          role="tab"
          aria-selected={t.id === active}
          className={t.id === active ? "db-query-tab active" : "db-query-tab"}
          data-testid="db-query-tab"
          onClick={() => session.activate(t.id)}
          onDoubleClick={() => void rename(t)}
          onAuxClick={(e) => {
            if (e.button === 1) session.closeTab(t.id);
          }}
        >
          <span className="db-query-tab-title">{queryTabTitle(t)}</span>
          {heads.length > 1 && (
            <button
              type="button"
              className="icon-button"
              title={translateUi("Fechar a aba")}
              onClick={(e) => {
                e.stopPropagation();
                session.closeTab(t.id);
              }}
            >
              <X size={12} />
            </button>
          )}
        </div>
      ))}
      <button
        type="button"
        className="icon-button"
        data-testid="db-new-tab"
        title={translateUi("Nova aba de consulta")}
        onClick={() => session.addTab()}
      >
        <Plus size={14} />
      </button>
    </div>
  );
});

function HistoryMenu({ session, onPick }: { session: DbSession; onPick: (sql: string) => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const [shift, setShift] = useState(0);
  const history = useSessionValue(session, (x) => x.view.history);
  // Opened under its button, moved left as far as needed to stay inside the window.
  useLayoutEffect(() => {
    const el = menu.current;
    if (!open || !el) return setShift(0);
    const r = el.getBoundingClientRect();
    const from = r.left + shift;
    setShift(
      from - placeMenu(from, r.top, r.width, r.height, window.innerWidth, window.innerHeight).left,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, history.length]);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);
  return (
    <div className="db-history" ref={box}>
      <button
        type="button"
        data-testid="db-history"
        title={translateUi("Consultas recentes desta conexão")}
        disabled={history.length === 0}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <History size={14} /> {translateUi("Histórico")}
      </button>
      {open && history.length > 0 && (
        <div
          ref={menu}
          className="db-history-menu"
          role="menu"
          data-testid="db-history-menu"
          style={shift ? { left: -shift } : undefined}
        >
          {history.map((sql, i) => (
            <button
              key={i}
              type="button"
              role="menuitem"
              data-testid="db-history-entry"
              title={sql}
              onClick={() => {
                setOpen(false);
                onPick(sql);
              }}
            >
              {historyLabel(sql)}
            </button>
          ))}
          <hr />
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              session.clearHistory();
            }}
          >
            {translateUi("Limpar histórico")}
          </button>
        </div>
      )}
    </div>
  );
}

interface Place {
  line: number;
  column: number;
}
const samePlace = (a: Place | null, b: Place | null) =>
  a === b || (!!a && !!b && a.line === b.line && a.column === b.column);

// Kept apart from the editor: a key in the editor must not draw the result again.
const ResultArea = memo(function ResultArea({
  session,
  digits,
}: {
  session: DbSession;
  digits: (n: number) => string;
}) {
  const error = useSessionValue(session, (x) => x.activeTab().error);
  // Where the server placed the error, when it did; an edit clears it.
  const place = useSessionValue(
    session,
    (x) => {
      const t = x.activeTab();
      return t.errorAt ? lineAndColumn(t.sql, t.errorAt.start) : null;
    },
    samePlace,
  );
  const notice = useSessionValue(session, (x) => x.activeTab().notice);
  const r = useSessionValue(session, (x) => x.activeTab().result);
  const running = useSessionValue(session, (x) => x.view.running);
  const resultSerial = useSessionValue(session, (x) => x.view.resultSerial);
  if (error)
    return (
      <>
        <pre className="db-error" data-testid="db-error" role="alert">
          {error}
        </pre>
        {place !== null && (
          <p className="muted" data-testid="db-error-place">
            {translateUi("Marcado no editor: linha {linha}, coluna {coluna}.", {
              linha: place.line,
              coluna: place.column,
            })}
          </p>
        )}
      </>
    );
  if (notice)
    return (
      <p className="muted db-empty" data-testid="db-notice" role="status">
        {notice}
      </p>
    );
  if (!r) {
    if (running) return null;
    return (
      <p className="muted db-empty">
        {translateUi("Duplo clique numa tabela mostra as primeiras linhas.")}
      </p>
    );
  }
  return (
    <>
      {r.truncated && (
        <p className="db-note" data-testid="db-truncated">
          {translateUi(
            "Mostrando só as primeiras {n} linhas. Aumente o limite ou use Exportar para o resultado inteiro.",
            { n: digits(r.rows.length) },
          )}
        </p>
      )}
      {r.columns.length > 0 ? (
        <ResultGrid result={r} resetKey={resultSerial} />
      ) : r.affected === null ? (
        <p className="muted db-empty">{translateUi("Sem resultado.")}</p>
      ) : null}
    </>
  );
});

// The editor and the splitter under it: the only part a key draws again.
const EditorArea = memo(function EditorArea({
  session,
  editor,
  pending,
  mongo,
  onRun,
  onSelection,
}: {
  session: DbSession;
  editor: RefObject<HTMLTextAreaElement | null>;
  pending: RefObject<{ start: number; end: number } | null>;
  mongo: boolean;
  onRun(): void;
  onSelection(): void;
}) {
  // Drawn again when the language changes: its props alone would not say so.
  useLanguageStore((s) => s.lang);
  const sql = useSessionValue(session, (x) => x.activeTab().sql);
  const mark = useSessionValue(session, (x) => {
    const t = x.activeTab();
    return t.error ? t.errorAt : undefined;
  });
  const height = useSessionValue(session, (x) => x.view.editorHeight);
  const onChange = useCallback((text: string) => session.setSql(text), [session]);
  const startResize = (e: PointerEvent<HTMLDivElement>) =>
    followSizeDrag(e, "y", session.view.editorHeight, (h) => session.setEditorHeight(h));
  return (
    <>
      <QueryEditor
        editor={editor}
        value={sql}
        mongo={mongo}
        height={height}
        pending={pending}
        mark={mark}
        onChange={onChange}
        onRun={onRun}
        onSelection={onSelection}
      />
      <div className="db-splitter" onPointerDown={startResize} />
    </>
  );
});

// Draws again when a run starts or ends, or the editor turns empty or not, not at each key.
const Toolbar = memo(function Toolbar({
  session,
  tabId,
  editor,
  hasSelection,
  digits,
  onRun,
  onComment,
  onPick,
}: {
  session: DbSession;
  tabId: string;
  editor: RefObject<HTMLTextAreaElement | null>;
  hasSelection: boolean;
  digits: (n: number) => string;
  onRun(): void;
  onComment(): void;
  onPick(sql: string): void;
}) {
  // Drawn again when the language changes: its props alone would not say so.
  useLanguageStore((s) => s.lang);
  const running = useSessionValue(session, (x) => x.view.running);
  const work = useSessionValue(session, (x) => x.view.work);
  const exportedRows = useSessionValue(session, (x) => x.view.exportedRows);
  const limit = useSessionValue(session, (x) => x.view.limit);
  const empty = useSessionValue(session, (x) => x.activeTab().sql.trim() === "");
  const ranBefore = useSessionValue(session, (x) => !!x.activeTab().lastSql);
  const result = useSessionValue(session, (x) => x.activeTab().result);
  const selection = useCallback(() => selectionOf(editor.current), [editor]);
  const statusText = running
    ? work === "export"
      ? exportedRows === null
        ? translateUi("Exportando…")
        : translateUi("Exportando… {n} linha(s)", { n: digits(exportedRows) })
      : translateUi("Executando…")
    : result
      ? resultStatus(result, digits)
      : "";
  return (
    <div className="db-toolbar">
      {running ? (
        <button
          type="button"
          className="danger"
          data-testid="db-run"
          data-running="yes"
          onClick={() => session.cancelRun()}
        >
          <Square size={14} /> {translateUi("Cancelar")}
        </button>
      ) : (
        <button
          type="button"
          className="primary"
          data-testid="db-run"
          data-running="no"
          disabled={empty}
          onClick={onRun}
        >
          <Play size={14} />{" "}
          {hasSelection ? translateUi("Executar seleção") : translateUi("Executar")}
        </button>
      )}
      <label className="db-limit">
        {translateUi("Linhas")}
        <select
          data-testid="db-limit"
          value={limit}
          onChange={(e) => session.setLimit(Number(e.target.value))}
        >
          {(kRowLimits as readonly number[]).includes(limit) ? null : (
            <option value={limit}>{digits(limit)}</option>
          )}
          {kRowLimits.map((n) => (
            <option key={n} value={n}>
              {digits(n)}
            </option>
          ))}
        </select>
      </label>
      <HistoryMenu session={session} onPick={onPick} />
      <button
        type="button"
        className="icon-button"
        data-testid="db-comment"
        title={translateUi("Comentar ou descomentar as linhas selecionadas (Ctrl+/)")}
        onClick={onComment}
      >
        <MessageSquareCode size={14} /> {translateUi("Comentar")}
      </button>
      <ExportMenu
        session={session}
        disabled={running || (empty && !ranBefore)}
        selection={selection}
      />
      <button
        type="button"
        data-testid="db-import-script"
        disabled={running}
        title={translateUi("Executa um arquivo de script (.sql) neste banco")}
        onClick={() => ui().openDialog({ type: "db-script", props: { tabId } })}
      >
        <FileUp size={14} /> {translateUi("Importar script")}
      </button>
      <span className="db-status muted" data-testid="db-status">
        {statusText}
      </span>
    </div>
  );
});

export function DbPane({ tabId }: TabContentProps) {
  const lang = useLanguageStore((s) => s.lang);
  const [session] = useState(() => dbSession(tabId));
  const tab = useTabStore((st) => st.tabs.find((t) => t.id === tabId));
  const active = useTabStore((st) => st.activeId === tabId);
  const editor = useRef<HTMLTextAreaElement>(null);
  const pendingSelection = useRef<{ start: number; end: number } | null>(null);
  const [hasSelection, setHasSelection] = useState(false);
  const status = tab?.status ?? "connecting";
  const connected = status === "connected";
  const mongo = session.engine === "mongodb";

  useEffect(() => {
    if (!active || !connected) return;
    const frame = requestAnimationFrame(() => editor.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [active, connected]);

  const digits = useMemo(() => {
    const fmt = new Intl.NumberFormat(locale(lang));
    return (n: number) => fmt.format(n);
  }, [lang]);
  const run = useCallback(
    () =>
      void session.run(undefined, selectionOf(editor.current), editor.current?.selectionStart ?? 0),
    [session],
  );
  const toggleComments = useCallback(() => {
    const el = editor.current;
    if (!el) return;
    const edit = commentEdit(el, mongo);
    pendingSelection.current = { start: edit.start, end: edit.end };
    session.setSql(edit.text);
    el.focus();
  }, [session, mongo]);
  const noteSelection = useCallback(() => setHasSelection(selectionOf(editor.current) !== ""), []);
  const pick = useCallback(
    (sql: string) => {
      session.setSql(sql);
      editor.current?.focus();
    },
    [session],
  );

  if (!tab) return null;
  const node = tabConnection(tab);

  if (!connected) {
    return (
      <div className="db-pane db-pane-message" data-testid="db-pane" data-status={status}>
        {status === "connecting" ? (
          <p className="muted" data-state="connecting">
            {translateUi("Conectando a {destino}…", {
              destino: node ? connectionSummary(node) || node.name : tab.title,
            })}
          </p>
        ) : (
          <>
            <p
              className={status === "error" ? "db-error pre-line" : "muted"}
              data-state={status}
              data-testid="db-open-error"
              role={status === "error" ? "alert" : undefined}
            >
              {tab.error || translateUi("Sessão encerrada.")}
            </p>
            <button
              type="button"
              data-testid="db-reconnect"
              onClick={() => void useTabStore.getState().retry(tabId)}
            >
              {translateUi("Conectar de novo")}
            </button>
          </>
        )}
      </div>
    );
  }

  return (
    <div
      className="db-pane"
      data-testid="db-pane"
      data-status={status}
      data-engine={session.engine}
    >
      <SchemaPanel session={session} tabId={tabId} />
      <div className="db-main">
        <QueryTabs session={session} />
        <EditorArea
          session={session}
          editor={editor}
          pending={pendingSelection}
          mongo={mongo}
          onRun={run}
          onSelection={noteSelection}
        />
        <Toolbar
          session={session}
          tabId={tabId}
          editor={editor}
          hasSelection={hasSelection}
          digits={digits}
          onRun={run}
          onComment={toggleComments}
          onPick={pick}
        />
        <div className="db-result">
          <ResultArea session={session} digits={digits} />
        </div>
      </div>
    </div>
  );
}
