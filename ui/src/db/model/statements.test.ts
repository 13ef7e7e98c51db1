import { beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../../i18n/languageStore";
import {
  changesStructure,
  errorRange,
  lineAndColumn,
  resultStatus,
  statementToRun,
} from "./statements";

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
    // Below a millisecond, as ping says it; from half a millisecond up it no longer read "0".
    for (const [elapsedMs, text] of [
      [0, "3 linha(s) afetada(s) · <1 ms"],
      [0.4, "3 linha(s) afetada(s) · <1 ms"],
      [0.99, "3 linha(s) afetada(s) · <1 ms"],
      [1.4, "3 linha(s) afetada(s) · 1 ms"],
      [1500.6, "3 linha(s) afetada(s) · 1.501 ms"],
    ] as const)
      expect(resultStatus({ ...base, elapsedMs, columns: [], rows: [], affected: 3 }, digits)).toBe(
        text,
      );
  });
});

describe("the place of a server's error", () => {
  it.each([
    ["the first word", "selec 1", 0, 1, { start: 0, end: 5 }],
    ["after trimmed white space", "  select * fro t", 0, 10, { start: 11, end: 14 }],
    ["characters beyond the BMP count once", "select '😀' fro", 0, 12, { start: 12, end: 15 }],
    ["inside a selection", "select 1;\nselec 2", 10, 1, { start: 10, end: 15 }],
    ["a sign, one character", "select 1 +", 0, 10, { start: 9, end: 10 }],
    ["past the end", "select", 0, 9, null],
  ])("%s", (_name, text, base, position, range) => {
    expect(errorRange(text, base, position)).toEqual(range);
  });

  it("says line and column from 1", () => {
    expect(lineAndColumn("select 1;\nselec 2", 10)).toEqual({ line: 2, column: 1 });
    expect(lineAndColumn("ção x", 4)).toEqual({ line: 1, column: 5 });
  });
});
