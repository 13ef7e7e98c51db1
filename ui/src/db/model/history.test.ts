import { beforeEach, describe, expect, it } from "vitest";
import {
  clearHistory,
  historyKey,
  historyLabel,
  kHistoryMax,
  loadHistory,
  parseHistory,
  saveHistory,
  withStatement,
} from "./history";

describe("statement history", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["nothing stored", null, []],
    ["text that is not JSON", "{oops", []],
    ["a value that is not a list", '{"a":1}', []],
    ["entries that are not texts", '["select 1", 2, null, "select 2"]', ["select 1", "select 2"]],
  ])("reads %s", (_what, text, list) => {
    expect(parseHistory(text)).toEqual(list);
  });

  it("puts the trimmed text first, once, and keeps 50", () => {
    let list: string[] = [];
    list = withStatement(list, "  select 1 \n");
    list = withStatement(list, "select 2");
    list = withStatement(list, "select 1");
    expect(list).toEqual(["select 1", "select 2"]);
    for (let i = 0; i < 60; i++) list = withStatement(list, `select ${i + 10}`);
    expect(list).toHaveLength(kHistoryMax);
    expect(list[0]).toBe("select 69");
    expect(list.at(-1)).toBe("select 20");
  });

  it("drops the oldest at the 51st distinct text", () => {
    let list: string[] = [];
    for (let i = 1; i <= 51; i++) list = withStatement(list, `q${i}`);
    expect(list).toHaveLength(50);
    expect(list).not.toContain("q1");
    expect(list[0]).toBe("q51");
  });

  it("is kept per connection and cleared by deleting the key", () => {
    saveHistory("c1", ["select 1"]);
    saveHistory("c2", ["select 2"]);
    expect(loadHistory("c1")).toEqual(["select 1"]);
    expect(localStorage.getItem("pallwyn.dbhistory.c2")).toBe('["select 2"]');
    clearHistory("c1");
    expect(localStorage.getItem(historyKey("c1"))).toBeNull();
    expect(loadHistory("c1")).toEqual([]);
  });

  it("shows an entry on one line, cut at 90 characters", () => {
    expect(historyLabel("select *\n  from\tt")).toBe("select * from t");
    expect(historyLabel("x".repeat(100))).toBe("x".repeat(90));
  });
});
