import { act } from "react";
import { type Root, createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../shell/uiStore";
import { resetTabMemory, useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { DbPane } from "./DbPane";
import { ScriptDialog } from "./ScriptDialog";
import { NewTableDialog } from "./StructureDialogs";
import { findDbSession } from "./view";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tabsInitial = useTabStore.getState();
const settle = async () => {
  for (let i = 0; i < 10; i++) await act(async () => undefined);
};
const kHostile = 'x"; DROP TABLE y; --';

describe("the database pane's schema panel, export and scripts", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  let tables: unknown[];
  let databases: string[];
  let savePath: string | null;

  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    localStorage.clear();
    resetTabMemory();
    resetAvailable();
    useTabStore.setState(tabsInitial, true);
    useUiStore.setState({ toasts: [], menu: null, dialog: null });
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
    fake.handle("workspace_save", () => null);
    tables = [
      { schema: "public", name: "clientes", kind: "table" },
      { schema: "public", name: kHostile, kind: "table" },
      { schema: "relatorios", name: "resumo", kind: "view" },
    ];
    databases = ["loja"];
    savePath = "/tmp/out.csv";
    fake.handle("db_open", () => ({ version: "PostgreSQL 15.8", database: "loja" }));
    fake.handle("db_close", () => null);
    fake.handle("db_cancel", () => null);
    fake.handle("db_databases", () => databases);
    fake.handle("db_tables", () => tables);
    fake.handle("db_columns", () => [
      { name: "id", dataType: "integer", nullable: false, key: "PRI", fk: "" },
      { name: "cliente", dataType: "integer", nullable: true, key: "", fk: "clientes.id" },
      { name: "obs", dataType: "text", nullable: true, key: "", fk: "" },
    ]);
    fake.handle("db_query", () => ({
      columns: [],
      rows: [],
      truncated: false,
      affected: 0,
      elapsedMs: 1,
    }));
    fake.handle("shell:dialog_save", () => savePath);
    await reloadWorkspace();
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    useTabStore.setState(tabsInitial, true);
    useUiStore.setState({ toasts: [], menu: null, dialog: null });
    fake.uninstall();
  });

  const $ = <E extends Element = HTMLElement>(id: string) =>
    host.querySelector<E & Element>(`[data-testid="${id}"]`);
  const $$ = (id: string) => [...host.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
  const calls = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  const toasts = () => useUiStore.getState().toasts.map((t) => t.text);

  async function mount() {
    const tabId = (await useTabStore.getState().openConnection("pg1")) as string;
    act(() => root.render(<DbPane tabId={tabId} />));
    await settle();
    return tabId;
  }
  function type(testId: string, text: string) {
    const el = $<HTMLInputElement | HTMLTextAreaElement>(testId) as HTMLTextAreaElement;
    const proto = el instanceof HTMLInputElement ? HTMLInputElement : HTMLTextAreaElement;
    const set = Object.getOwnPropertyDescriptor(proto.prototype, "value")?.set;
    act(() => {
      set?.call(el, text);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  const tableRow = (name: string) =>
    $$("db-table").find((r) => r.dataset.name === name) as HTMLElement;
  async function menuPick(label: string) {
    const item = useUiStore.getState().menu?.items.find((i) => i.label === label);
    expect(item, label).toBeDefined();
    expect(item?.disabled ?? false).toBe(false);
    act(() => {
      useUiStore.setState({ menu: null });
      item?.action?.();
    });
    await settle();
  }

  it("lists, filters and opens tables, and previews one in a new query tab", async () => {
    await mount();
    expect($$("db-table").map((r) => r.dataset.name)).toEqual(["clientes", kHostile, "resumo"]);
    expect([...host.querySelectorAll(".db-tree-schema")].map((h) => h.textContent)).toEqual([
      "public",
      "relatorios",
    ]);
    type("db-tree-filter", " RELAT ");
    expect($$("db-table").map((r) => r.dataset.name)).toEqual(["resumo"]);
    type("db-tree-filter", "");

    // The first opening asks for the columns; later ones use what came back.
    act(() => tableRow(kHostile).click());
    await settle();
    expect(calls("db_columns")).toEqual([
      { sessionId: expect.any(String), schema: "public", table: kHostile },
    ]);
    const cols = $$("db-column");
    expect(cols.map((c) => c.dataset.name)).toEqual(["id", "cliente", "obs"]);
    expect(cols[0]?.title).toBe("id\ninteger NOT NULL · chave primária");
    expect(cols[1]?.textContent).toContain("integer → clientes.id");
    act(() => tableRow(kHostile).click());
    expect($$("db-column")).toEqual([]);
    act(() => tableRow(kHostile).click());
    await settle();
    expect(calls("db_columns")).toHaveLength(1);

    act(() => tableRow(kHostile).dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    await settle();
    expect(calls("db_query").at(-1)).toMatchObject({
      sql: 'SELECT * FROM "public"."x""; DROP TABLE y; --" LIMIT 100',
      limit: 1000,
    });
    const titles = $$("db-query-tab").map((t) => t.textContent);
    expect(titles).toEqual(["Consulta 1", kHostile]);
  });

  it("widens by its drag handle within bounds and shows cut names in full on hover", async () => {
    await mount();
    const side = () => host.querySelector<HTMLElement>(".db-side")!;
    expect(side().style.width).toBe("200px");
    const drag = (from: number, to: number) =>
      act(() => {
        $("db-side-handle")!.dispatchEvent(
          new MouseEvent("pointerdown", { bubbles: true, clientX: from }),
        );
        window.dispatchEvent(new MouseEvent("pointermove", { clientX: to }));
        window.dispatchEvent(new MouseEvent("pointerup", { clientX: to }));
      });
    drag(200, 320);
    expect(side().style.width).toBe("320px");
    drag(320, 5000);
    expect(side().style.width).toBe("600px");
    // Moving afterwards changes nothing: the drag ended.
    act(() => void window.dispatchEvent(new MouseEvent("pointermove", { clientX: 10 })));
    expect(side().style.width).toBe("600px");
    expect(tableRow("clientes").title.split("\n")[0]).toBe("clientes");
    act(() => tableRow("clientes").click());
    await settle();
    const column = $$("db-column").find((c) => c.textContent?.includes("cliente"))!;
    expect(column.title).toBe("cliente\ninteger · chave estrangeira → clientes.id");
  });

  it("renames and drops through statements shown before they run", async () => {
    await mount();
    act(() =>
      tableRow(kHostile).dispatchEvent(
        new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 5 }),
      ),
    );
    await menuPick("Renomear…");
    const asked = useUiStore.getState().promptReq;
    expect(asked).toMatchObject({
      title: "Renomear a tabela",
      message: `Novo nome de "${kHostile}"`,
      initial: kHostile,
    });
    act(() => asked?.resolve({ value: "novo", save: false }));
    await settle();
    const confirm = useUiStore.getState().confirmReq;
    expect(confirm).toMatchObject({
      title: "Renomear a tabela",
      message: "Será executado no banco:",
      detail: 'ALTER TABLE "public"."x""; DROP TABLE y; --" RENAME TO "novo"',
      confirmLabel: "Executar",
    });
    expect(calls("db_query")).toEqual([]);
    const listed = calls("db_tables").length;
    act(() => confirm?.resolve("confirm", false));
    await settle();
    expect(calls("db_query")).toEqual([
      {
        sessionId: expect.any(String),
        sql: 'ALTER TABLE "public"."x""; DROP TABLE y; --" RENAME TO "novo"',
        limit: 1,
      },
    ]);
    expect(toasts()).toContain("Executado.");
    expect(calls("db_tables").length).toBe(listed + 1);

    // A view: no rename off postgres-style views is offered here (postgres renames views).
    act(() => tableRow("resumo").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    await menuPick("Apagar…");
    const drop = useUiStore.getState().confirmReq;
    expect(drop).toMatchObject({
      title: "Apagar a view",
      detail: 'DROP VIEW "relatorios"."resumo"',
      danger: true,
      focusCancel: true,
    });
    fake.handle("db_query", () => {
      throw "permission denied for view resumo";
    });
    act(() => drop?.resolve("confirm", false));
    await settle();
    expect(toasts()).toContain("permission denied for view resumo");
  });

  it("switches database from the selector, clearing results and listing again", async () => {
    databases = ["crm", "loja"];
    await mount();
    const select = $<HTMLSelectElement>("db-database") as HTMLSelectElement;
    expect(select.tagName).toBe("SELECT");
    expect(select.value).toBe("loja");
    fake.handle("db_use", () => ({ version: "PostgreSQL 15.8", database: null }));
    tables = [{ schema: "public", name: "contatos", kind: "table" }];
    act(() => {
      select.value = "crm";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
    expect(calls("db_use")).toEqual([{ sessionId: expect.any(String), database: "crm" }]);
    expect(($("db-database") as HTMLSelectElement).value).toBe("crm");
    expect($$("db-table").map((r) => r.dataset.name)).toEqual(["contatos"]);
  });

  it("exports the editor's statement to the chosen file, and the run button cancels it", async () => {
    await mount();
    type("db-editor", "select * from clientes");
    let finish: (rows: number) => void = () => undefined;
    fake.handle("db_export", () => new Promise<number>((r) => (finish = r)));
    act(() => ($("db-export") as HTMLButtonElement).click());
    expect(useUiStore.getState().menu?.items.map((i) => i.label)).toEqual([
      "CSV (,)",
      "CSV (;) — Excel",
      "TSV",
      "JSON",
      "Excel (.xlsx)",
    ]);
    await menuPick("CSV (;) — Excel");
    expect(calls("shell:dialog_save")).toEqual([
      {
        title: "Exportar consulta",
        defaultPath: "consulta.csv",
        filters: [{ name: "CSV (;) — Excel", extensions: ["csv"] }],
      },
    ]);
    const progress = (calls("db_export")[0]?.onProgress as { __channel: number }).__channel;
    expect(calls("db_export")).toEqual([
      {
        sessionId: expect.any(String),
        sql: "select * from clientes",
        path: "/tmp/out.csv",
        format: "csvsemicolon",
        onProgress: { __channel: progress },
      },
    ]);
    expect($("db-status")?.textContent).toBe("Exportando…");
    act(() => fake.channels.get(progress)?.onmessage?.({ rows: 25000 }));
    expect($("db-status")?.textContent).toBe("Exportando… 25.000 linha(s)");
    act(() => ($("db-run") as HTMLButtonElement).click());
    expect(calls("db_cancel")).toHaveLength(1);
    act(() => finish(1234));
    await settle();
    expect(toasts()).toContain("1.234 linha(s) exportada(s): /tmp/out.csv");
    expect(fake.channels.has(progress)).toBe(false);
    expect($("db-run")?.dataset.running).toBe("no");

    // A cancelled save dialog exports nothing; a failure says why.
    savePath = null;
    act(() => ($("db-export") as HTMLButtonElement).click());
    await menuPick("JSON");
    expect(calls("db_export")).toHaveLength(1);
    savePath = "/tmp/out.json";
    fake.handle("db_export", () => {
      throw "exportação cancelada";
    });
    act(() => ($("db-export") as HTMLButtonElement).click());
    await menuPick("JSON");
    expect(toasts()).toContain("Não foi possível exportar: exportação cancelada");
  });

  it("saves the editor's text as a query of the connection and puts it back on a click", async () => {
    const tabId = await mount();
    act(() => ($("db-segment-queries") as HTMLButtonElement).click());
    expect($("db-saved")?.textContent).toContain("Nenhuma consulta salva.");
    expect(($("db-save-query") as HTMLButtonElement).disabled).toBe(true);
    type("db-editor", "  select count(*) from clientes  ");
    act(() => ($("db-save-query") as HTMLButtonElement).click());
    const asked = useUiStore.getState().promptReq;
    expect(asked).toMatchObject({ title: "Salvar consulta", message: "Nome da consulta" });
    act(() => asked?.resolve({ value: " Contagem ", save: false }));
    await settle();
    const node = useWorkspaceStore.getState().workspace?.projects[0]?.nodes[0] as ConnectionNode;
    expect(node.commands).toEqual([
      {
        id: expect.any(String),
        name: "Contagem",
        command: "select count(*) from clientes",
        run: false,
      },
    ]);
    expect(toasts()).toContain('Consulta "Contagem" salva.');
    type("db-editor", "");
    const entry = $("db-saved-query") as HTMLButtonElement;
    expect(entry.textContent).toBe("Contagem");
    act(() => entry.click());
    expect(findDbSession(tabId)?.activeTab().sql).toBe("select count(*) from clientes");
    expect(calls("db_query")).toEqual([]);
  });

  it("toggles comments from the button over the editor's selection", async () => {
    await mount();
    type("db-editor", "select 1\n\nfrom t");
    const area = $<HTMLTextAreaElement>("db-editor") as HTMLTextAreaElement;
    area.setSelectionRange(0, area.value.length);
    act(() => ($("db-comment") as HTMLButtonElement).click());
    expect(area.value).toBe("-- select 1\n\n-- from t");
    expect([area.selectionStart, area.selectionEnd]).toEqual([0, area.value.length]);
    expect($("db-highlight")?.querySelectorAll(".hl-comment")).toHaveLength(2);
  });

  it("creates a table from the dialog's generated statement", async () => {
    const tabId = await mount();
    let closed = 0;
    const dialogHost = document.createElement("div");
    document.body.append(dialogHost);
    const dialogRoot = createRoot(dialogHost);
    act(() =>
      dialogRoot.render(<NewTableDialog props={{ tabId }} active close={() => void closed++} />),
    );
    const create = dialogHost.querySelector("#db-new-table-create") as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    expect(create.title).toBe("Dê um nome à tabela.");
    const name = dialogHost.querySelector("#db-new-table-name") as HTMLInputElement;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    act(() => {
      set?.call(name, kHostile);
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const sql = (
      dialogHost.querySelector("[data-testid='db-new-table-sql']") as HTMLTextAreaElement
    ).value;
    expect(sql).toBe(
      'CREATE TABLE "public"."x""; DROP TABLE y; --" (\n  "id" integer GENERATED BY DEFAULT AS IDENTITY NOT NULL,\n  "nome" varchar(255) NOT NULL,\n  PRIMARY KEY ("id")\n)',
    );
    expect(
      [...(dialogHost.querySelector("#db-new-table-schema") as HTMLSelectElement).options].map(
        (o) => o.value,
      ),
    ).toEqual(["public", "relatorios"]);
    fake.handle("db_query", () => {
      throw 'relation "x" already exists';
    });
    act(() => create.click());
    await settle();
    expect(dialogHost.querySelector("[data-testid='db-new-table-error']")?.textContent).toBe(
      'relation "x" already exists',
    );
    expect(closed).toBe(0);
    fake.handle("db_query", () => ({
      columns: [],
      rows: [],
      truncated: false,
      affected: 0,
      elapsedMs: 1,
    }));
    act(() => create.click());
    await settle();
    expect(calls("db_query").at(-1)).toEqual({ sessionId: expect.any(String), sql, limit: 1 });
    expect(toasts()).toContain("Tabela criada.");
    expect(closed).toBe(1);
    act(() => dialogRoot.unmount());
    dialogHost.remove();
  });

  it("runs a script file with progress, and shows how it ended", async () => {
    const tabId = await mount();
    fake.handle("shell:dialog_open", () => ["/home/ana/migra.sql"]);
    let progressId = 0;
    let finish: (r: unknown) => void = () => undefined;
    fake.handle("db_run_script", (a) => {
      progressId = (a.onProgress as { __channel: number }).__channel;
      return new Promise((r) => (finish = r));
    });
    let closed = 0;
    const dialogHost = document.createElement("div");
    document.body.append(dialogHost);
    const dialogRoot = createRoot(dialogHost);
    act(() =>
      dialogRoot.render(<ScriptDialog props={{ tabId }} active close={() => void closed++} />),
    );
    const q = <E extends Element>(css: string) => dialogHost.querySelector(css) as E;
    expect(q<HTMLButtonElement>("#db-script-run").disabled).toBe(true);
    act(() => q<HTMLButtonElement>("#db-script-choose").click());
    await settle();
    expect(calls("shell:dialog_open")[0]).toMatchObject({
      title: "Escolha o script",
      filters: [
        { name: "SQL", extensions: ["sql", "txt"] },
        { name: "Todos os arquivos", extensions: ["*"] },
      ],
    });
    // The transaction forces stop-on-error.
    act(() => q<HTMLInputElement>("#db-script-stop").click());
    expect(q<HTMLInputElement>("#db-script-stop").checked).toBe(false);
    act(() => q<HTMLInputElement>("#db-script-transaction").click());
    expect(q<HTMLInputElement>("#db-script-stop").checked).toBe(true);
    expect(q<HTMLInputElement>("#db-script-stop").disabled).toBe(true);

    act(() => q<HTMLButtonElement>("#db-script-run").click());
    await settle();
    expect(calls("db_run_script")).toEqual([
      {
        sessionId: expect.any(String),
        path: "/home/ana/migra.sql",
        stopOnError: true,
        transaction: true,
        onProgress: { __channel: progressId },
      },
    ]);
    expect(q("[data-testid='db-script-progress']").textContent).toBe("Lendo o script…");
    act(() =>
      fake.channels
        .get(progressId)
        ?.onmessage?.({ done: 2, total: 8, failed: 0, current: "insert into t values (1)" }),
    );
    expect(q("[data-testid='db-script-progress']").textContent).toContain(
      "2 de 8 comandos (0 com erro)",
    );
    expect(q<HTMLProgressElement>("progress").value).toBe(25);
    // Running: it cannot be closed, and it offers to cancel.
    act(() => q<HTMLButtonElement>("#db-script-cancel").click());
    expect(calls("db_cancel")).toHaveLength(1);
    act(() =>
      finish({
        total: 8,
        executed: 2,
        failed: 0,
        skipped: 0,
        affected: 0,
        errors: [],
        elapsedMs: 900,
        stopped: true,
        cancelled: true,
        rolledBack: true,
      }),
    );
    await settle();
    expect(q("[data-testid='db-script-result']").textContent).toBe(
      "Cancelado: 2 de 8 comandos foram executados.",
    );
    expect(fake.channels.has(progressId)).toBe(false);
    expect(closed).toBe(0);
    act(() => dialogRoot.unmount());
    dialogHost.remove();
  });
});
