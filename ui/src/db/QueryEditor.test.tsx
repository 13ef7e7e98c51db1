import {
  CompletionContext,
  type CompletionResult,
  type CompletionSource,
} from "@codemirror/autocomplete";
import { act } from "react";
import { type Root, createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbEngine } from "../connections/dbEngines";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { editorText, queryView, selectQuery, typeQuery } from "./editorTesting";
import type { TextRange } from "./model/statements";
import { QueryEditor, type QueryEditorHandle } from "./QueryEditor";
import { DbSchema } from "./schema";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fake: FakeBridge;
let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  fake = installFakeBridge();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  fake.uninstall();
});

function mount(engine: DbEngine, value: string, extra: { mark?: TextRange } = {}) {
  const calls = { run: vi.fn(), change: vi.fn(), selection: vi.fn() };
  const schema = new DbSchema(() => "s1");
  const handle = { current: null as QueryEditorHandle | null };
  const draw = (text: string, mark?: TextRange) =>
    act(() =>
      root.render(
        <QueryEditor
          handle={handle}
          docKey="t1"
          value={text}
          engine={engine}
          schema={schema}
          height={150}
          mark={mark}
          onChange={calls.change}
          onRun={calls.run}
          onSelection={calls.selection}
        />,
      ),
    );
  draw(value, extra.mark);
  return { calls, schema, handle, draw };
}

function press(key: string, mods: { ctrlKey?: boolean; shiftKey?: boolean } = {}) {
  const content = queryView(host).contentDOM;
  act(() => {
    content.dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }),
    );
  });
}

describe("the query editor", () => {
  it("keeps the pane's keys: Ctrl+Enter runs, Ctrl+/ toggles comments, Tab puts two spaces", () => {
    const { calls } = mount("postgres", "select 1");
    press("Enter", { ctrlKey: true });
    expect(calls.run).toHaveBeenCalledTimes(1);
    expect(editorText(host)).toBe("select 1");

    press("/", { ctrlKey: true });
    expect(editorText(host)).toBe("-- select 1");
    expect(calls.change).toHaveBeenLastCalledWith("-- select 1");
    press("/", { ctrlKey: true });
    expect(editorText(host)).toBe("select 1");

    selectQuery(host, 0, 6);
    expect(calls.selection).toHaveBeenLastCalledWith(true);
    press("Tab");
    expect(editorText(host)).toBe("   1");
    expect(queryView(host).state.selection.main.head).toBe(2);
    expect(calls.selection).toHaveBeenLastCalledWith(false);
  });

  it("toggles the engine's own line comment", () => {
    mount("mongodb", "db.a.find({})");
    press("/", { ctrlKey: true });
    expect(editorText(host)).toBe("// db.a.find({})");
  });

  it("underlines the error's place until the text changes, and takes a text from outside", () => {
    const { calls, draw } = mount("postgres", "select * fro t", { mark: { start: 9, end: 12 } });
    expect(host.querySelector("[data-testid='db-error-mark']")?.textContent).toBe("fro");
    typeQuery(host, "select * from t");
    expect(host.querySelector("[data-testid='db-error-mark']")).toBeNull();
    expect(calls.change).toHaveBeenLastCalledWith("select * from t");

    // A new text from the pane (a history entry) is not handed back as typing.
    calls.change.mockClear();
    draw("select 2");
    expect(editorText(host)).toBe("select 2");
    expect(calls.change).not.toHaveBeenCalled();
  });

  it("completes the tables listed and the columns of those opened, per engine", async () => {
    fake.handle("db_databases", () => ["loja"]);
    fake.handle("db_tables", () => [
      { schema: "public", name: "clientes", kind: "table" },
      { schema: "vendas", name: "pedidos", kind: "table" },
    ]);
    fake.handle("db_columns", () => [
      { name: "nome", dataType: "text", nullable: true, key: "", fk: "" },
    ]);
    const labels = async (text: string) => {
      const state = queryView(host).state;
      const at = text.length;
      const sources = state.languageDataAt<CompletionSource>("autocomplete", at);
      const out: string[] = [];
      for (const source of sources) {
        const r = (await source(new CompletionContext(state, at, true))) as CompletionResult | null;
        for (const o of r?.options ?? []) out.push(o.label);
      }
      return out;
    };

    const pg = mount("postgres", "");
    await act(() => pg.schema.reload());
    await act(() => pg.schema.toggle({ schema: "public", name: "clientes", kind: "table" }));
    typeQuery(host, "select  from cl");
    expect(await labels("select  from cl")).toEqual(expect.arrayContaining(["clientes", "vendas"]));
    typeQuery(host, "select clientes.");
    expect(await labels("select clientes.")).toContain("nome");
    typeQuery(host, "select * from vendas.");
    expect(await labels("select * from vendas.")).toContain("pedidos");
    act(() => root.unmount());
    root = createRoot(host);

    const my = mount("mysql", "");
    await act(() => my.schema.reload());
    typeQuery(host, "select * from pe");
    expect(await labels("select * from pe")).toEqual(
      expect.arrayContaining(["clientes", "pedidos"]),
    );
  });
});
