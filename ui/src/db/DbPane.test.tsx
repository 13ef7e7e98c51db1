import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, installFakeBridge, refusal } from "../ipc/fakeBridge";
import { useUiStore } from "../shell/uiStore";
import { resetTabMemory, useTabStore } from "../tabs/tabStore";
import { DbPane } from "./DbPane";
import { exportResult } from "./ExportMenu";
import { type ExportChoice, exportChoices } from "./model/exportFormats";
import type { DbSession } from "./session";
import { findDbSession } from "./view";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tabsInitial = useTabStore.getState();
const settle = async () => {
  for (let i = 0; i < 8; i++) await act(async () => undefined);
};

describe("a database tab", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  let openReply: () => unknown;
  let queryReply: () => unknown;
  let clipboard: string | null;

  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    localStorage.clear();
    resetTabMemory();
    resetAvailable();
    useTabStore.setState(tabsInitial, true);
    const pg = {
      ...newConnection("db"),
      id: "pg1",
      name: "loja",
      db: { engine: "postgres", host: "db.lan", port: 5432, username: "", tls: "prefer" },
    } as ConnectionNode;
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p", name: "P", nodes: [pg] }],
      settings: {},
    }));
    openReply = () => ({ version: "PostgreSQL 16.4 on x86_64", database: "loja" });
    queryReply = () => ({ columns: [], rows: [], truncated: false, affected: 0, elapsedMs: 1 });
    clipboard = null;
    fake.handle("db_open", () => openReply());
    fake.handle("db_close", () => null);
    fake.handle("db_query", () => queryReply());
    fake.handle("shell:clipboard_write_text", (a) => {
      clipboard = a.text as string;
      return null;
    });
    await reloadWorkspace();
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    useTabStore.setState(tabsInitial, true);
    useUiStore.setState({ toasts: [] });
    fake.uninstall();
  });

  const $ = <E extends Element = HTMLElement>(id: string) =>
    host.querySelector<E & Element>(`[data-testid="${id}"]`);

  async function mount() {
    const tabId = (await useTabStore.getState().openConnection("pg1")) as string;
    act(() => root.render(<DbPane tabId={tabId} />));
    await settle();
    return tabId;
  }

  function type(text: string) {
    const area = $<HTMLTextAreaElement>("db-editor") as HTMLTextAreaElement;
    const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")?.set;
    act(() => {
      set?.call(area, text);
      area.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }

  it("connects, shows the server, and runs a query into the grid", async () => {
    await mount();
    expect($("db-pane")?.dataset.status).toBe("connected");
    expect($("db-database")?.textContent).toBe("loja");
    expect($("db-version")?.textContent).toBe("PostgreSQL 16.4 on x86_64");
    expect(($("db-run") as HTMLButtonElement).disabled).toBe(true);
    expect(($("db-history") as HTMLButtonElement).disabled).toBe(true);
    const exportButton = $("db-export") as HTMLButtonElement;
    expect(exportButton.disabled).toBe(true);
    expect(exportButton.title).toBe("Exporta o resultado inteiro, sem o limite de linhas");

    const rows = Array.from({ length: 1000 }, (_, i) => [String(i + 1), i % 2 ? null : "x"]);
    queryReply = () => ({
      columns: [
        { name: "id", dataType: "int4" },
        { name: "nome", dataType: "text" },
      ],
      rows,
      truncated: true,
      affected: null,
      elapsedMs: 12,
    });
    type("select * from clientes");
    act(() => ($("db-run") as HTMLButtonElement).click());
    await settle();
    expect(fake.calls.find((c) => c.cmd === "db_query")?.args).toMatchObject({
      sql: "select * from clientes",
      limit: 1000,
    });
    const grid = $("db-grid") as HTMLElement;
    expect(grid.dataset.rows).toBe("1000");
    // Only the rows in sight and five below are drawn.
    const drawn = grid.querySelectorAll(".db-grid-row");
    expect(drawn.length).toBeLessThan(40);
    expect(drawn[0]?.getAttribute("data-row")).toBe("1");
    const heads = [...grid.querySelectorAll('[role="columnheader"]')].map((h) =>
      h.getAttribute("title"),
    );
    expect(heads).toEqual(["id (int4)", "nome (text)"]);
    const nullCell = drawn[1]?.querySelectorAll('[role="gridcell"]')[1] as HTMLElement;
    expect(nullCell.className).toContain("null");
    expect(nullCell.textContent).toBe("NULL");
    act(() => nullCell.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    await settle();
    expect(clipboard).toBe("");
    expect($("db-status")?.textContent).toBe("1.000 linha(s) · 12 ms");
    expect($("db-truncated")?.textContent).toContain("primeiras 1.000 linhas");
    expect(($("db-history") as HTMLButtonElement).disabled).toBe(false);

    // The menu under a button near the right edge moves left to stay inside the window.
    const rect = HTMLElement.prototype.getBoundingClientRect;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.dataset.testid === "db-history-menu"
        ? DOMRect.fromRect({ x: window.innerWidth - 120, y: 40, width: 320, height: 100 })
        : rect.call(this);
    });
    act(() => ($("db-history") as HTMLButtonElement).click());
    const entries = host.querySelectorAll('[data-testid="db-history-entry"]');
    expect([...entries].map((e) => e.textContent)).toEqual(["select * from clientes"]);
    expect($("db-history-menu")?.style.left).toBe("-204px");
  });

  it("shows the opening error with a way to connect again", async () => {
    openReply = () => {
      throw "informe o host";
    };
    const tabId = await mount();
    expect($("db-open-error")?.textContent).toBe("informe o host");
    // A driver's several lines stay apart.
    expect($("db-open-error")?.className).toContain("pre-line");
    openReply = () => ({ version: "v", database: null });
    act(() => ($("db-reconnect") as HTMLButtonElement).click());
    await settle();
    expect(useTabStore.getState().tabs.find((t) => t.id === tabId)?.status).toBe("connected");
    expect($("db-database")?.textContent).toBe("(padrão)");
  });

  it("shows a statement's failure as text and a change's count", async () => {
    await mount();
    queryReply = () => {
      throw 'syntax error at or near "selec"';
    };
    type("selec 1");
    act(() => ($("db-run") as HTMLButtonElement).click());
    await settle();
    expect($("db-error")?.textContent).toBe('syntax error at or near "selec"');
    queryReply = () => ({ columns: [], rows: [], truncated: false, affected: 3, elapsedMs: 4 });
    type("update t set a = 1");
    act(() => ($("db-run") as HTMLButtonElement).click());
    await settle();
    expect($("db-error")).toBeNull();
    expect($("db-status")?.textContent).toBe("3 linha(s) afetada(s) · 4 ms");
  });

  it("shows a cancelled query and a cancelled export as a notice, not a failure", async () => {
    await mount();
    queryReply = () => {
      throw refusal("cancelled", "consulta cancelada");
    };
    type("select pg_sleep(60)");
    act(() => ($("db-run") as HTMLButtonElement).click());
    await settle();
    expect($("db-error")).toBeNull();
    expect($("db-notice")?.textContent).toBe("Consulta cancelada.");

    fake.handle("shell:dialog_save", () => "/tmp/out.csv");
    fake.handle("db_export", () => {
      throw refusal("cancelled", "exportação cancelada");
    });
    const session = findDbSession(useTabStore.getState().tabs[0]?.id ?? "") as DbSession;
    useUiStore.setState({ toasts: [] });
    await act(() => exportResult(session, exportChoices()[0] as ExportChoice, ""));
    expect(useUiStore.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ["info", "Exportação cancelada."],
    ]);

    // Any other end of an export stays an error.
    fake.handle("db_export", () => {
      throw "disco cheio";
    });
    await act(() => exportResult(session, exportChoices()[0] as ExportChoice, ""));
    expect(useUiStore.getState().toasts.at(-1)).toMatchObject({
      kind: "error",
      text: "Não foi possível exportar: disco cheio",
    });
  });

  it("marks in the editor where the server put a query's error", async () => {
    await mount();
    queryReply = () => {
      throw Object.assign(refusal("other", 'syntax error at or near "fro"'), { position: 10 });
    };
    type("  select * fro clientes");
    act(() => ($("db-run") as HTMLButtonElement).click());
    await settle();
    expect($("db-error")?.textContent).toBe('syntax error at or near "fro"');
    expect($("db-error-mark")?.textContent).toBe("fro");
    expect($("db-error-place")?.textContent).toBe("Marcado no editor: linha 1, coluna 12.");

    // A selection that ran: the place counts from where the selection starts.
    type("select 1;\nselec 2");
    const area = $<HTMLTextAreaElement>("db-editor") as HTMLTextAreaElement;
    area.setSelectionRange(10, 17);
    queryReply = () => {
      throw Object.assign(refusal("other", "syntax error"), { position: 1 });
    };
    act(() => ($("db-run") as HTMLButtonElement).click());
    await settle();
    expect(fake.calls.filter((c) => c.cmd === "db_query").at(-1)?.args).toMatchObject({
      sql: "selec 2",
    });
    expect($("db-error-mark")?.textContent).toBe("selec");
    expect($("db-error-place")?.textContent).toBe("Marcado no editor: linha 2, coluna 1.");

    // An edit takes the mark away: it would point at the wrong text.
    type("select 1;\nselect 2");
    expect($("db-error-mark")).toBeNull();
  });

  it("adds, renames and closes query tabs, each with its own text", async () => {
    await mount();
    const titles = () =>
      [...host.querySelectorAll('[data-testid="db-query-tab"]')].map((t) => t.textContent);
    type("select 1");
    act(() => ($("db-new-tab") as HTMLButtonElement).click());
    expect(titles()).toEqual(["Consulta 1", "Consulta 2"]);
    expect(($("db-editor") as HTMLTextAreaElement).value).toBe("");
    type("select 2");
    const first = host.querySelector('[data-testid="db-query-tab"]') as HTMLElement;
    act(() => first.click());
    expect(($("db-editor") as HTMLTextAreaElement).value).toBe("select 1");

    act(() => first.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    const asked = useUiStore.getState().promptReq;
    expect(asked).toMatchObject({ title: "Renomear a aba", initial: "Consulta 1" });
    act(() => asked?.resolve({ value: "  Vendas ", save: false }));
    await settle();
    expect(titles()).toEqual(["Vendas", "Consulta 2"]);

    // The active tab closes; the one now at its place becomes active. The last one stays.
    act(() => first.dispatchEvent(new MouseEvent("auxclick", { bubbles: true, button: 1 })));
    expect(titles()).toEqual(["Consulta 2"]);
    expect(($("db-editor") as HTMLTextAreaElement).value).toBe("select 2");
    expect(host.querySelector('[data-testid="db-query-tab"] button')).toBeNull();
  });

  it("follows a language switch at once, page-made titles included, typed ones kept", async () => {
    await mount();
    const titles = () =>
      [...host.querySelectorAll('[data-testid="db-query-tab"]')].map((t) => t.textContent);
    act(() => ($("db-new-tab") as HTMLButtonElement).click());
    act(() => ($("db-new-tab") as HTMLButtonElement).click());
    const third = host.querySelectorAll('[data-testid="db-query-tab"]')[2] as HTMLElement;
    act(() => third.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    act(() => useUiStore.getState().promptReq?.resolve({ value: "Consulta 9", save: false }));
    await settle();
    expect(titles()).toEqual(["Consulta 1", "Consulta 2", "Consulta 9"]);

    act(() => useLanguageStore.getState().setPref("en"));
    expect(titles()).toEqual(["Query 1", "Query 2", "Consulta 9"]);
    expect($("db-new-table")?.textContent).toBe(" New table");
    expect($("db-segment-tables")?.textContent).toBe("Tables");
    expect($("db-segment-queries")?.textContent).toBe("Queries");
    expect(host.querySelector<HTMLInputElement>(".db-side input")?.placeholder).toBe(
      "Filter tables…",
    );
    expect($("db-run")?.textContent).toContain("Run");
    // A tab made now counts on from the page-made ones, in the language of the moment.
    act(() => ($("db-new-tab") as HTMLButtonElement).click());
    expect(titles()).toEqual(["Query 1", "Query 2", "Consulta 9", "Query 10"]);
    act(() => useLanguageStore.getState().setPref("pt"));
    expect(titles()).toEqual(["Consulta 1", "Consulta 2", "Consulta 9", "Consulta 10"]);
  });

  it("closes its session when the tab closes", async () => {
    const tabId = await mount();
    const opened = fake.calls.find((c) => c.cmd === "db_open")?.args.args as { sessionId: string };
    act(() => root.render(<></>));
    expect(fake.calls.filter((c) => c.cmd === "db_close")).toEqual([]);
    act(() => useTabStore.getState().closeTab(tabId));
    await settle();
    expect(fake.calls.filter((c) => c.cmd === "db_close").map((c) => c.args)).toEqual([
      { sessionId: opened.sessionId },
    ]);
  });
});
