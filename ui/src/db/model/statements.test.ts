import { beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../../i18n/languageStore";
import { changesStructure, resultStatus, statementToRun } from "./statements";

describe("statements", () => {
  beforeEach(() => useLanguageStore.getState().setPref("pt"));

  it.each([
    ["  ALTER TABLE t ADD c int", true],
    ["create index i on t(c)", true],
    ["\n\tDrop table t", true],
    ["rename table a to b", true],
    ["USE shop", true],
    ["altered", false],
    ["select 1; drop table t", false],
    ["user_count", false],
  ])("%j changes the structure: %s", (sql, yes) => {
    expect(changesStructure(sql)).toBe(yes);
  });

  it.each([
    ["a handed-in text first", " select 9 ", "select 2", "select 3", "select 9"],
    ["then the selection", undefined, " select 2\n", "select 3", "select 2"],
    ["then the editor's text", undefined, "", "  select 3  ", "select 3"],
  ])("runs %s", (_what, handed, selection, text, sql) => {
    expect(statementToRun(handed, selection, text)).toBe(sql);
  });

  it("reads rows received or rows changed", () => {
    const digits = (n: number) => n.toLocaleString("pt-BR");
    const rows = Array.from({ length: 1200 }, () => ["x"]);
    const base = { columns: [{ name: "a", dataType: "text" }], truncated: false, elapsedMs: 7 };
    expect(resultStatus({ ...base, rows, affected: null }, digits)).toBe("1.200 linha(s) · 7 ms");
    expect(resultStatus({ ...base, columns: [], rows: [], affected: 3 }, digits)).toBe(
      "3 linha(s) afetada(s) · 7 ms",
    );
  });
});
