// A key in the query editor draws the editor, not the toolbar or the result beside it.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { installFakeBridge } from "../ipc/fakeBridge";
import { useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { DbPane } from "./DbPane";
import { unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const drawn = vi.hoisted(() => ({ grid: 0, toolbar: 0 }));
vi.mock("./ResultGrid", () => ({
  ResultGrid: () => {
    drawn.grid++;
    return <div data-testid="db-grid" />;
  },
}));
// The export button stands for the toolbar around it.
vi.mock("./ExportMenu", () => ({
  ExportMenu: () => {
    drawn.toolbar++;
    return <button type="button" data-testid="db-export" />;
  },
}));

it("types into the query editor without drawing the toolbar or the result grid again", async () => {
  const fake = installFakeBridge();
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
  fake.handle("db_open", () => ({ version: "PostgreSQL 16.4", database: "loja" }));
  fake.handle("db_close", () => null);
  fake.handle("db_query", () => ({
    columns: [{ name: "id", dataType: "int4" }],
    rows: [["1"], ["2"]],
    truncated: false,
    affected: null,
    elapsedMs: 1,
  }));
  await useWorkspaceStore.getState().load();
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const settle = async () => {
    for (let i = 0; i < 8; i++) await act(async () => undefined);
  };
  const tabId = (await useTabStore.getState().openConnection("pg1")) as string;
  act(() => root.render(<DbPane tabId={tabId} />));
  await settle();

  const area = host.querySelector<HTMLTextAreaElement>('[data-testid="db-editor"]')!;
  const type = (text: string) =>
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      set.call(area, text);
      area.dispatchEvent(new Event("input", { bubbles: true }));
    });
  type("select 1");
  act(() => host.querySelector<HTMLButtonElement>('[data-testid="db-run"]')!.click());
  await settle();
  expect(host.querySelector('[data-testid="db-grid"]')).not.toBeNull();

  const before = { ...drawn };
  const more = " union select 2";
  for (let i = 1; i <= more.length; i++) type("select 1" + more.slice(0, i));
  expect(area.value).toBe("select 1 union select 2");
  expect(host.querySelector('[data-testid="db-highlight"]')?.textContent).toBe(
    "select 1 union select 2\n ",
  );
  expect(drawn).toEqual(before);

  unmountHost(host, root);
  fake.uninstall();
});
