import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../shell/uiStore";
import { resetTabMemory, useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { DbSession, kSaveDelayMs } from "./session";

const flush = async () => {
  for (let i = 0; i < 6; i++) await vi.advanceTimersByTimeAsync(0);
};

function node(id: string, protocol: ConnectionNode["protocol"], part: Record<string, unknown>) {
  return { ...newConnection(protocol ?? "ssh"), id, name: id, ...part } as ConnectionNode;
}
const bastion = node("bastion", "ssh", {
  ssh: { host: "bastion", port: 22, username: "j", auth: { method: "agent" } },
});
const pg = node("pg", "db", {
  db: {
    engine: "postgres",
    host: "db.lan",
    port: 5432,
    username: "ana",
    tls: "prefer",
    connectTimeoutSecs: 15,
    jumpHostId: "bastion",
  },
});
const lite = node("lite", "db", {
  db: { engine: "sqlite", host: "", port: 0, username: "", tls: "prefer", file: "/tmp/a.db" },
});

interface Deferred<T> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const result = (rows: string[][], extra: Record<string, unknown> = {}) => ({
  columns: [{ name: "n", dataType: "int4" }],
  rows,
  truncated: false,
  affected: null,
  elapsedMs: 3,
  ...extra,
});

describe("database sessions", () => {
  let fake: FakeBridge;
  const initial = useTabStore.getState();
  const store = () => useTabStore.getState();
  const calls = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  const sessions: DbSession[] = [];
  let openReply: () => unknown;
  let queryReply: (args: Record<string, unknown>) => unknown;

  beforeEach(async () => {
    vi.useFakeTimers();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    localStorage.clear();
    resetTabMemory();
    resetAvailable();
    useTabStore.setState(initial, true);
    openReply = () => ({ version: "PostgreSQL 16.4", database: "shop" });
    queryReply = () => result([["1"]]);
    fake.handle("db_open", () => openReply());
    fake.handle("db_close", () => null);
    fake.handle("db_cancel", () => null);
    fake.handle("db_query", (args) => queryReply(args));
    fake.handle("db_use", (args) => ({ version: "", database: args.database }));
    fake.handle("workspace_save", () => null);
    fake.handle("secret_status", (args) =>
      Object.fromEntries((args.ids as string[]).map((id) => [id, { hasPassword: true }])),
    );
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p", name: "P", nodes: [bastion, pg, lite], tunnels: [] }],
      settings: {},
    }));
    useWorkspaceStore.setState({ workspace: null });
    await useWorkspaceStore.getState().load();
  });
  afterEach(() => {
    sessions.splice(0).forEach((s) => s.dispose());
    fake.uninstall();
    vi.useRealTimers();
    useUiStore.setState({ toasts: [] });
    useTabStore.setState(initial, true);
  });

  async function open(id: string) {
    const tabId = (await store().openConnection(id)) as string;
    const s = new DbSession(tabId);
    sessions.push(s);
    s.sync();
    await flush();
    const tab = () => store().tabs.find((t) => t.id === tabId);
    const retry = async () => {
      store().updateTab(tabId, { attempt: (tab()?.attempt ?? 0) + 1 });
      s.sync();
      await flush();
    };
    return { tabId, s, tab, retry };
  }

  it("opens with the settings and the jump chain, and shows version and database", async () => {
    const { s, tab } = await open("pg");
    const [args] = calls("db_open");
    expect(args).toMatchObject({
      args: {
        connectionId: "pg",
        db: { engine: "postgres", host: "db.lan", port: 5432, username: "ana" },
        secret: null,
        jump: { connection: { id: "bastion", ssh: { host: "bastion" } } },
      },
    });
    const sessionId = (args?.args as { sessionId: string }).sessionId;
    expect(tab()).toMatchObject({ status: "connected", sessionId });
    expect(s.sessionId).toBe(sessionId);
    expect(s.view.info).toEqual({ version: "PostgreSQL 16.4", database: "shop" });
  });

  it("asks for no password and passes no jump chain for a SQLite file", async () => {
    await open("lite");
    expect(calls("db_open")[0]).toMatchObject({ args: { db: { file: "/tmp/a.db" }, jump: null } });
    expect(useUiStore.getState().promptReq).toBeNull();
  });

  it("shows an opening failure and starts over on retry, closing the session it replaces", async () => {
    openReply = () => {
      throw 'password authentication failed for user "ana"';
    };
    const { s, tab, retry } = await open("pg");
    expect(tab()).toMatchObject({
      status: "error",
      error: 'password authentication failed for user "ana"',
    });
    expect(s.sessionId).toBeNull();
    openReply = () => ({ version: "PostgreSQL 16.4", database: null });
    await retry();
    expect(tab()?.status).toBe("connected");
    const first = s.sessionId;
    await retry();
    expect(calls("db_close")).toEqual([{ sessionId: first }]);
    expect(s.sessionId).not.toBe(first);
    expect(calls("db_open")).toHaveLength(3);
  });

  it("closes a session whose reply comes after the pane went or a new attempt began", async () => {
    const pending = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    openReply = () => pending[n++]?.promise;
    const { s, tab, retry } = await open("pg");
    const firstId = (calls("db_open")[0]?.args as { sessionId: string }).sessionId;
    await retry();
    pending[0]?.resolve({ version: "v", database: "d" });
    await flush();
    expect(calls("db_close")).toEqual([{ sessionId: firstId }]);
    expect(tab()?.status).toBe("connecting");
    const secondId = (calls("db_open")[1]?.args as { sessionId: string }).sessionId;
    s.dispose();
    pending[1]?.resolve({ version: "v", database: "d" });
    await flush();
    expect(calls("db_close")).toEqual([{ sessionId: firstId }, { sessionId: secondId }]);
  });

  it("says a tab without database settings has no connection", async () => {
    // An SSH connection has no database part: the database session refuses it.
    const { tab } = await open("bastion");
    expect(tab()).toMatchObject({ status: "error", error: "Conexão não encontrada" });
    expect(calls("db_open")).toEqual([]);
  });

  it("runs one statement at a time with the limit, keeps the result and the history", async () => {
    const { s } = await open("pg");
    const sessionId = s.sessionId;
    const running = deferred<unknown>();
    queryReply = () => running.promise;
    s.setSql("  select n from t  ");
    s.setLimit(100);
    const first = s.run();
    await flush();
    expect(s.view.running).toBe(true);
    expect(await s.run("select 2")).toBe(false);
    s.cancelRun();
    expect(calls("db_cancel")).toEqual([{ sessionId }]);
    running.resolve(result([["1"], ["2"]]));
    await first;
    expect(calls("db_query")).toEqual([{ sessionId, sql: "select n from t", limit: 100 }]);
    expect(s.view.running).toBe(false);
    expect(s.activeTab()).toMatchObject({
      lastSql: "select n from t",
      result: { rows: [["1"], ["2"]] },
    });
    expect(s.view.history).toEqual(["select n from t"]);
    expect(JSON.parse(localStorage.getItem("pallwyn.dbhistory.pg") as string)).toEqual([
      "select n from t",
    ]);
    expect(s.view.resultSerial).toBe(1);
  });

  it("runs the selection, shows a failure in the tab and keeps it out of the history", async () => {
    const { s } = await open("pg");
    s.setSql("select 1;\nselect 2;");
    await s.run(undefined, "select 2;");
    expect(calls("db_query").at(-1)).toMatchObject({ sql: "select 2;" });
    queryReply = () => {
      throw "consulta cancelada";
    };
    await s.run();
    expect(s.activeTab().result).toBeUndefined();
    expect(s.activeTab().error).toBe("consulta cancelada");
    expect(s.view.history).toEqual(["select 2;"]);
    queryReply = () => result([]);
    await s.run();
    expect(s.activeTab().error).toBeUndefined();
  });

  it("runs nothing when the text is blank or there is no session", async () => {
    openReply = () => {
      throw "recusada";
    };
    const { s } = await open("pg");
    s.setSql("select 1");
    expect(await s.run()).toBe(false);
    s.setSql("   ");
    expect(await s.run()).toBe(false);
    expect(calls("db_query")).toEqual([]);
  });

  it("lists the tables again after opening and after a statement that changes the structure", async () => {
    fake.handle("db_databases", () => ["loja"]);
    fake.handle("db_tables", () => [{ schema: "public", name: "t", kind: "table" }]);
    const { s } = await open("pg");
    await flush();
    expect(calls("db_tables")).toHaveLength(1);
    expect(s.schema.view.tables.map((t) => t.name)).toEqual(["t"]);
    await s.run("select 1");
    await flush();
    expect(calls("db_tables")).toHaveLength(1);
    await s.run("  ALTER TABLE t ADD c int");
    await flush();
    expect(calls("db_tables")).toHaveLength(2);
  });

  it("holds its own statements until the panel's listings are back (the back end refuses them meanwhile)", async () => {
    const tables = deferred<unknown>();
    fake.handle("db_databases", () => ["shop"]);
    fake.handle("db_tables", () => tables.promise);
    const { s } = await open("pg");
    const ran = s.run("select 1");
    await flush();
    expect(s.view.running).toBe(true);
    expect(calls("db_query")).toEqual([]);
    tables.resolve([]);
    await ran;
    expect(calls("db_query")).toHaveLength(1);
    expect(s.activeTab().result?.rows).toEqual([["1"]]);
  });

  it("switches database and keeps the version", async () => {
    const { s } = await open("pg");
    expect(await s.useDatabase("  crm ")).toBeNull();
    expect(calls("db_use")).toEqual([{ sessionId: s.sessionId, database: "crm" }]);
    expect(s.view.info).toEqual({ version: "PostgreSQL 16.4", database: "crm" });
    fake.handle("db_use", () => {
      throw 'database "nada" does not exist';
    });
    expect(await s.useDatabase("nada")).toBe('database "nada" does not exist');
    expect(s.view.info?.database).toBe("crm");
  });

  it("writes the query tabs 400 ms after the last change and again when it goes", async () => {
    const { s } = await open("pg");
    const key = "pallwyn.dbstate.pg";
    s.setSql("select 1");
    s.addTab();
    s.setSql("select 2");
    s.setEditorHeight(40); // under 60: ignored
    s.setEditorHeight(220);
    await vi.advanceTimersByTimeAsync(kSaveDelayMs - 1);
    expect(localStorage.getItem(key)).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    const saved = JSON.parse(localStorage.getItem(key) as string);
    expect(saved).toMatchObject({
      tabs: [
        { title: "Consulta 1", sql: "select 1" },
        { title: "Consulta 2", sql: "select 2" },
      ],
      editorHeight: 220,
      limit: 1000,
    });
    expect(saved.active).toBe(saved.tabs[1].id);
    s.renameTab(saved.tabs[1].id, "  Vendas ");
    s.dispose();
    expect(JSON.parse(localStorage.getItem(key) as string).tabs[1].title).toBe("Vendas");

    // The next tab of the same connection starts from it, without results.
    const again = await open("pg");
    expect(again.s.view.tabs.map((t) => [t.title, t.sql])).toEqual([
      ["Consulta 1", "select 1"],
      ["Vendas", "select 2"],
    ]);
    expect(again.s.view.editorHeight).toBe(220);
    expect(again.s.activeTab().sql).toBe("select 2");
  });

  it("clears the results of every query tab on a new attempt", async () => {
    const { s, retry } = await open("pg");
    await s.run("select 1");
    expect(s.activeTab().result).toBeDefined();
    await retry();
    expect(s.view.tabs.every((t) => t.result === undefined && t.error === undefined)).toBe(true);
  });
});
