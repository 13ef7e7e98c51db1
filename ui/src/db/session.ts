// One database tab's session and query tabs: each attempt opens a back-end session under a
// fresh identifier; a reply for an attempt that was replaced or closed closes its session.
// Runs go one at a time; the query tabs and the history are kept per connection.
import { jumpOf } from "../connections/jumpChain";
import { newId } from "../connections/newId";
import type { DbEngine } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { Channel } from "../ipc/channel";
import {
  type DatabaseInfo,
  type ExportFormat,
  type ExportProgress,
  type ScriptProgress,
  type ScriptResult,
  dbCancel,
  dbClose,
  dbExport,
  dbOpen,
  dbQuery,
  dbRunScript,
  dbUse,
} from "../ipc/db";
import { type ErrorKind, errorKind, errorPosition, errorText } from "../ipc/invoke";
import { type AttemptMark, TabAttempts } from "../tabs/session/attempts";
import {
  TabSession,
  type Timers,
  failureText,
  kWindowTimers,
  tabNode,
} from "../tabs/session/tabSession";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { clearHistory, loadHistory, saveHistory, withStatement } from "./model/history";
import {
  type PaneState,
  type QueryTab,
  closeQueryTab,
  freshPaneState,
  kMinEditorHeight,
  clampSideWidth,
  loadPaneState,
  type MadeTitle,
  nextTabMade,
  tabTitleFields,
  savePaneState,
} from "./model/paneState";
import { changesStructure, errorRange, statementToRun } from "./model/statements";
import { DbSchema } from "./schema";

export const kSaveDelayMs = 400;

/** What the pane shows besides the tab's status. */
export interface DbViewState extends PaneState {
  info: DatabaseInfo | null;
  running: boolean;
  /** Switching to another database. */
  switching: boolean;
  history: string[];
  /** Grows at each result, so the grid scrolls back to the top. */
  resultSerial: number;
  /** What the running mark is for. */
  work: "query" | "export" | "script" | null;
  /** Rows an export has written so far, when it has said. */
  exportedRows: number | null;
}

interface Attempt {
  sessionId: string;
}
type Live = Attempt & AttemptMark;

const ignore = () => undefined;

export class DbSession extends TabSession<DbViewState> {
  private readonly timers: Timers;
  private readonly life = new TabAttempts<Attempt>();
  private readonly connectionId: string | null;
  private saveTimer: unknown = null;
  private disposed = false;
  /** The schema panel's lists for the live session. */
  readonly schema = new DbSchema(() => this.connectedId);

  constructor(tabId: string, timers: Timers = kWindowTimers) {
    const connectionId = tabNode(tabId)?.id ?? null;
    const saved = connectionId ? loadPaneState(connectionId) : null;
    super(tabId, {
      ...(saved ?? freshPaneState(newId)),
      info: null,
      running: false,
      switching: false,
      history: connectionId ? loadHistory(connectionId) : [],
      resultSerial: 0,
      work: null,
      exportedRows: null,
    });
    this.timers = timers;
    this.connectionId = connectionId;
  }

  // ---- state for the pane -------------------------------------------------------------

  /** A change of what is saved: written a little later, once. */
  private setSaved(patch: Partial<PaneState>) {
    this.setState(patch);
    if (this.saveTimer !== null) this.timers.clear(this.saveTimer);
    this.saveTimer = this.timers.set(() => {
      this.saveTimer = null;
      this.save();
    }, kSaveDelayMs);
  }
  private save() {
    if (this.connectionId) savePaneState(this.connectionId, this.state);
  }

  get engine(): DbEngine {
    return this.node()?.db?.engine ?? "postgres";
  }
  activeTab(): QueryTab {
    const s = this.state;
    return (s.tabs.find((t) => t.id === s.active) ?? s.tabs[0]) as QueryTab;
  }
  private patchTab(id: string, patch: Partial<QueryTab>, saved = false) {
    const tabs = this.state.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t));
    if (saved) this.setSaved({ tabs });
    else this.setState({ tabs });
  }

  // ---- life cycle -----------------------------------------------------------------------

  /** Starts an attempt when the tab's `attempt` is not the one already started. */
  sync(): void {
    const tab = this.tab();
    if (tab && this.life.wanted(tab.attempt)) void this.open();
  }

  private async open(): Promise<void> {
    this.cancelAttempt();
    const tab = this.tab();
    const node = this.node();
    const a = this.life.begin({ sessionId: newId() });
    if (!tab || !node?.db) {
      this.life.step(a, "failed");
      this.update({
        status: "error",
        error: translateUi("Conexão não encontrada"),
        sessionId: undefined,
      });
      return;
    }
    this.update({ status: "connecting", error: undefined, sessionId: undefined });
    this.schema.reset();
    this.setState({
      info: null,
      running: false,
      work: null,
      switching: false,
      tabs: this.state.tabs.map(({ result: _r, error: _e, errorAt: _a, notice: _n, ...t }) => t),
    });
    let jump = null;
    const ws = useWorkspaceStore.getState().workspace;
    try {
      if (ws && !tab.adhoc) jump = jumpOf(ws, node, tab.jumpSecrets);
    } catch (error) {
      this.fail(a, failureText(error));
      return;
    }
    let info: DatabaseInfo;
    try {
      info = await dbOpen({
        sessionId: a.sessionId,
        connectionId: node.id,
        db: node.db,
        secret: tab.secret ?? null,
        jump,
      });
    } catch (error) {
      this.fail(a, errorText(error), errorKind(error));
      return;
    }
    // Closed or reopened while the command ran: the late session goes at once.
    if (!this.life.isCurrent(a) || !this.life.step(a, "opened")) {
      void dbClose(a.sessionId).catch(ignore);
      return;
    }
    this.connectedId = a.sessionId;
    this.setState({ info: { version: info?.version ?? "", database: info?.database ?? null } });
    this.update({ status: "connected", sessionId: a.sessionId, error: undefined });
    void this.schema.reload();
  }

  private fail(a: Live, error: string, kind: ErrorKind = "other") {
    if (!this.life.step(a, "failed")) return;
    this.update({ status: "error", error, errorKind: kind, sessionId: undefined });
  }

  /** Ends the current attempt; its session, open or still opening, is closed. */
  private cancelAttempt() {
    const a = this.life.end();
    this.connectedId = null;
    if (a && a.state === "connected") void dbClose(a.sessionId).catch(ignore);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.saveTimer !== null) this.timers.clear(this.saveTimer);
    this.saveTimer = null;
    this.save();
    const a = this.life.dispose();
    this.connectedId = null;
    if (a && a.state === "connected") void dbClose(a.sessionId).catch(ignore);
  }

  // ---- queries --------------------------------------------------------------------------

  /** Runs `handed`, else the selection, else the active tab's text; answers whether it ran. */
  async run(handed?: string, selection = "", selectionStart = 0): Promise<boolean> {
    const id = this.connectedId;
    const tab = this.activeTab();
    const sql = statementToRun(handed, selection, tab.sql);
    if (sql === "" || !id || this.state.running) return false;
    // Where the statement stands in the editor, for marking an error; a handed text only
    // when it is the editor's own.
    const base =
      handed === undefined
        ? selection !== ""
          ? selectionStart
          : 0
        : handed.trim() === tab.sql.trim()
          ? 0
          : null;
    this.setState({ running: true, work: "query" });
    this.patchTab(tab.id, { error: undefined, errorAt: undefined, notice: undefined });
    try {
      await this.schema.whenIdle();
      const result = await dbQuery(id, sql, this.state.limit);
      if (this.disposed) return true;
      this.patchTab(tab.id, { result, lastSql: sql, error: undefined });
      this.rememberStatement(sql);
      this.setState({ resultSerial: this.state.resultSerial + 1 });
      if (changesStructure(sql)) void this.schema.reload();
    } catch (error) {
      if (this.disposed) return true;
      // A stop the user asked for is not a failure of the statement.
      if (errorKind(error) === "cancelled")
        this.patchTab(tab.id, { result: undefined, notice: translateUi("Consulta cancelada.") });
      else {
        const at = errorPosition(error);
        const text = this.activeTab().id === tab.id ? this.activeTab().sql : tab.sql;
        const errorAt =
          at !== undefined && base !== null ? (errorRange(text, base, at) ?? undefined) : undefined;
        this.patchTab(tab.id, { result: undefined, error: errorText(error), errorAt });
      }
    } finally {
      if (!this.disposed) this.setState({ running: false, work: null });
    }
    return true;
  }

  /** Opens a query tab holding `sql`, and runs it when asked. */
  openQueryTab(title: string | MadeTitle, sql: string, run = false): void {
    this.addTab(title, sql);
    if (run) void this.run(sql);
  }

  /** Runs one structure statement (limit 1) outside the query tabs; answers the error text. */
  async runStructure(sql: string): Promise<string | null> {
    const id = this.connectedId;
    if (!id) return translateUi("Sem conexão.");
    try {
      await this.schema.whenIdle();
      await dbQuery(id, sql, 1);
    } catch (error) {
      return errorText(error);
    }
    void this.schema.reload();
    return null;
  }

  /**
   * Writes the whole result of `sql` to `path`; answers the rows written or throws the
   * command's error. The pane is running meanwhile, so "Cancelar" reaches the export.
   */
  async exportTo(sql: string, path: string, format: ExportFormat): Promise<number | null> {
    const id = this.connectedId;
    if (!id || sql === "" || this.state.running) return null;
    this.setState({ running: true, work: "export", exportedRows: null });
    const progress = new Channel<ExportProgress>((p) => {
      if (!this.disposed && this.state.work === "export" && typeof p?.rows === "number")
        this.setState({ exportedRows: p.rows });
    });
    try {
      return await dbExport(id, sql, path, format, progress);
    } finally {
      progress.close();
      if (!this.disposed) this.setState({ running: false, work: null, exportedRows: null });
    }
  }

  /** Runs a script file on the session; the pane is running meanwhile. */
  async runScript(
    path: string,
    options: { stopOnError: boolean; transaction: boolean },
    onProgress: Channel<ScriptProgress>,
  ): Promise<ScriptResult | null> {
    const id = this.connectedId;
    if (!id || this.state.running) return null;
    this.setState({ running: true, work: "script" });
    try {
      await this.schema.whenIdle();
      return await dbRunScript(id, path, options.stopOnError, options.transaction, onProgress);
    } finally {
      if (!this.disposed) this.setState({ running: false, work: null });
      void this.schema.reload();
    }
  }

  cancelRun(): void {
    const id = this.connectedId;
    if (id && this.state.running) void dbCancel(id).catch(ignore);
  }

  /** Opens another database on the session; answers the error text, or null. */
  async useDatabase(name: string): Promise<string | null> {
    const id = this.connectedId;
    const wanted = name.trim();
    if (!id || wanted === "" || this.state.running || this.state.switching) return null;
    this.setState({ switching: true });
    try {
      const info = await dbUse(id, wanted);
      if (this.connectedId === id) {
        this.setState({
          info: { version: this.state.info?.version ?? "", database: info?.database ?? wanted },
          tabs: this.state.tabs.map(
            ({ result: _r, error: _e, errorAt: _a, notice: _n, ...t }) => t,
          ),
        });
        void this.schema.reload();
      }
      return null;
    } catch (error) {
      return errorText(error);
    } finally {
      if (!this.disposed) this.setState({ switching: false });
    }
  }

  // ---- query tabs -----------------------------------------------------------------------

  addTab(title?: string | MadeTitle, sql = ""): string {
    const id = newId();
    const tab: QueryTab = {
      id,
      ...tabTitleFields(title ?? nextTabMade(this.state.tabs)),
      sql,
    };
    this.setSaved({ tabs: [...this.state.tabs, tab], active: id });
    return id;
  }
  closeTab(id: string): void {
    const next = closeQueryTab(this.state.tabs, this.state.active, id);
    if (next.tabs.length !== this.state.tabs.length) this.setSaved(next);
  }
  activate(id: string): void {
    if (id !== this.state.active && this.state.tabs.some((t) => t.id === id))
      this.setSaved({ active: id });
  }
  renameTab(id: string, title: string): void {
    const t = title.trim();
    if (t !== "") this.patchTab(id, { title: t, made: undefined }, true);
  }
  setSql(sql: string): void {
    // An edit moves the text under the mark: it would point at the wrong place.
    this.patchTab(this.activeTab().id, { sql, errorAt: undefined }, true);
  }
  setLimit(limit: number): void {
    if (limit > 0 && limit !== this.state.limit) this.setSaved({ limit });
  }
  setSideWidth(px: number): void {
    const w = clampSideWidth(px);
    if (w !== this.state.sideWidth) this.setSaved({ sideWidth: w });
  }
  setEditorHeight(px: number): void {
    const h = Math.round(px);
    if (h >= kMinEditorHeight && h !== this.state.editorHeight) this.setSaved({ editorHeight: h });
  }

  // ---- history ----------------------------------------------------------------------------

  private rememberStatement(sql: string) {
    const history = withStatement(this.state.history, sql);
    this.setState({ history });
    if (this.connectionId) saveHistory(this.connectionId, history);
  }
  clearHistory(): void {
    this.setState({ history: [] });
    if (this.connectionId) clearHistory(this.connectionId);
  }
}
