import { beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../../i18n/languageStore";
import {
  closeQueryTab,
  freshPaneState,
  loadPaneState,
  nextTabTitle,
  parsePaneState,
  type QueryTab,
  queryTabTitle,
  savePaneState,
} from "./paneState";

const tab = (id: string, title = id) => ({ id, title, sql: `select '${id}'` });

describe("saved pane state", () => {
  beforeEach(() => {
    localStorage.clear();
    useLanguageStore.getState().setPref("pt");
  });

  it.each([
    ["nothing stored", null],
    ["text that is not JSON", "{"],
    ["no tabs", '{"tabs":[]}'],
    ["tabs that is not a list", '{"tabs":{}}'],
    ["no tab with a text id and sql", '{"tabs":[{"id":1,"sql":"x"},{"id":"a"}]}'],
  ])("is not used with %s", (_what, text) => {
    expect(parsePaneState(text)).toBeNull();
  });

  it.each([
    [
      "an active tab that was removed opens on the first",
      { tabs: [tab("a"), tab("b")], active: "zz", editorHeight: 200, limit: 5000 },
      { active: "a", editorHeight: 200, limit: 5000 },
    ],
    [
      "a limit of 0 and a negative height fall back",
      { tabs: [tab("a"), tab("b")], active: "b", editorHeight: -3, limit: 0 },
      { active: "b", editorHeight: 150, limit: 1000 },
    ],
    [
      "the schema panel's width is kept within its bounds, a missing one is the default",
      { tabs: [tab("a")], active: "a", sideWidth: 5000 },
      { sideWidth: 600 },
    ],
    ["a narrow width widens", { tabs: [tab("a")], active: "a", sideWidth: 20 }, { sideWidth: 150 }],
    ["no width", { tabs: [tab("a")], active: "a" }, { sideWidth: 200 }],
    [
      "texts where numbers belong fall back",
      { tabs: [tab("a")], active: "a", editorHeight: "300", limit: "100" },
      { active: "a", editorHeight: 150, limit: 1000 },
    ],
  ])("%s", (_what, saved, want) => {
    expect(parsePaneState(JSON.stringify(saved))).toMatchObject(want);
  });

  it("drops bad entries and gives a missing title the empty text", () => {
    const s = parsePaneState(
      JSON.stringify({ tabs: [{ id: "a", sql: "x" }, { id: "b", sql: 3 }, tab("c")], active: "b" }),
    );
    expect(s?.tabs).toEqual([{ id: "a", title: "", sql: "x" }, tab("c")]);
    expect(s?.active).toBe("a");
  });

  it("saves titles and texts under the connection, never results or errors", () => {
    const s = freshPaneState(() => "t1");
    expect(s).toEqual({
      tabs: [
        {
          id: "t1",
          title: "Consulta 1",
          made: { text: "Consulta {n}", values: { n: 1 } },
          sql: "",
        },
      ],
      active: "t1",
      editorHeight: 150,
      sideWidth: 200,
      limit: 1000,
    });
    s.tabs[0] = {
      ...tab("t1", "Vendas"),
      error: "boom",
      lastSql: "select 1",
      result: { columns: [], rows: [], truncated: false, affected: 1, elapsedMs: 2 },
    };
    savePaneState("conn", { ...s, limit: 100 });
    const raw = JSON.parse(localStorage.getItem("pallwyn.dbstate.conn") as string);
    expect(raw).toEqual({
      tabs: [tab("t1", "Vendas")],
      active: "t1",
      editorHeight: 150,
      sideWidth: 200,
      limit: 100,
    });
    expect(loadPaneState("conn")?.tabs).toEqual([tab("t1", "Vendas")]);
    expect(loadPaneState("other")).toBeNull();
  });
});

describe("page-made titles", () => {
  beforeEach(() => {
    localStorage.clear();
    useLanguageStore.getState().setPref("pt");
  });

  it.each([
    ["an earlier Portuguese one", "Consulta 4", "Query 4"],
    ["an earlier English one", "Query 12", "Query 12"],
    ["one the user typed", "Vendas 3", "Vendas 3"],
    ["one with the words in its middle", "Minha Consulta 4", "Minha Consulta 4"],
    ["a hostile number", "Consulta 99999999999999999999", "Query 100000000000000000000"],
  ])("stored as text, %s, is drawn in the language of the moment", (_what, title, english) => {
    const s = parsePaneState(JSON.stringify({ tabs: [{ id: "a", title, sql: "" }] }));
    useLanguageStore.getState().setPref("en");
    expect(queryTabTitle(s?.tabs[0] as QueryTab)).toBe(english);
  });

  it("are written as their source beside the text drawn, and read back as such", () => {
    const s = freshPaneState(() => "t1");
    useLanguageStore.getState().setPref("en");
    savePaneState("conn", s);
    const raw = JSON.parse(localStorage.getItem("pallwyn.dbstate.conn") as string);
    expect(raw.tabs).toEqual([
      { id: "t1", title: "Query 1", made: { text: "Consulta {n}", values: { n: 1 } }, sql: "" },
    ]);
    useLanguageStore.getState().setPref("pt");
    expect(queryTabTitle(loadPaneState("conn")?.tabs[0] as QueryTab)).toBe("Consulta 1");
    // A stored source with values of the wrong kind keeps only the usable ones.
    const odd = parsePaneState(
      JSON.stringify({
        tabs: [
          {
            id: "b",
            title: "x",
            made: { text: "Nova: {nome}", values: { nome: {}, n: 2 } },
            sql: "",
          },
        ],
      }),
    );
    expect(odd?.tabs[0]?.made).toEqual({ text: "Nova: {nome}", values: { n: 2 } });
  });
});

describe("query tabs", () => {
  it.each([
    ["no numbered title", ["Vendas"], "Consulta 1"],
    ["the largest number, not the count", ["Consulta 1", "Consulta 7"], "Consulta 8"],
    ["a number ending any title", ["Relatório 12", "Consulta 3"], "Consulta 13"],
    ["a number inside a title does not count", ["3 vendas"], "Consulta 1"],
  ])("a new one after %s", (_what, titles, next) => {
    expect(nextTabTitle(titles.map((title) => ({ title })))).toBe(next);
  });

  const abc = [tab("a"), tab("b"), tab("c")];
  it.each([
    ["the active middle one activates the next at its place", abc, "b", "b", ["a", "c"], "c"],
    ["the active last one activates the new last", abc, "c", "c", ["a", "b"], "b"],
    ["another one keeps the active", abc, "a", "c", ["a", "b"], "a"],
    ["the last tab stays", [tab("a")], "a", "a", ["a"], "a"],
    ["an unknown id changes nothing", abc, "a", "zz", ["a", "b", "c"], "a"],
  ])("closing: %s", (_what, tabs, active, id, left, nowActive) => {
    const r = closeQueryTab(tabs, active, id);
    expect(r.tabs.map((t) => t.id)).toEqual(left);
    expect(r.active).toBe(nowActive);
  });
});
