import { describe, expect, it } from "vitest";
import { columnWidth, kRowHeight, rowWindow } from "./grid";

describe("column widths", () => {
  const rows = (...cells: Array<string | null>) => cells.map((c) => [c]);
  it.each([
    ["a short name stays at the floor", "id", rows("1", "2"), 80],
    ["the name plus two decides when longer than every cell", "customer_name", rows("x"), 140],
    ["the longest cell decides", "n", rows("abc", "a".repeat(20)), 180],
    ["a null counts as NULL", "n", rows(null, null), 80],
    ["a long cell is held at the ceiling", "n", rows("x".repeat(200)), 380],
    ["characters count, not UTF-16 units", "n", rows("😀".repeat(12)), 116],
  ])("%s", (_what, name, cells, px) => {
    expect(columnWidth(name, cells, 0)).toBe(px);
  });

  it("looks at the first 60 rows only", () => {
    const cells = [...Array.from({ length: 60 }, () => ["x"]), ["y".repeat(40)]];
    expect(columnWidth("n", cells, 0)).toBe(80);
    expect(columnWidth("n", [["y".repeat(40)], ...cells], 0)).toBe(340);
  });
});

describe("the drawn rows", () => {
  it.each([
    // scrollTop, body height, rows → first, end
    [0, 240, 1000, 0, 15],
    [240, 240, 1000, 5, 25],
    [250, 240, 1000, 5, 26],
    [24 * 995, 240, 1000, 990, 1000],
    [0, 240, 3, 0, 3],
    [0, 240, 0, 0, 0],
    [-30, 240, 1000, 0, 15],
    [10_000, 240, 10, 10, 10],
  ])("at %i in %i px of %i rows: %i to %i", (top, height, count, first, end) => {
    const w = rowWindow(top, height, count);
    expect([w.first, w.end]).toEqual([first, end]);
    expect(w.offset).toBe(first * kRowHeight);
    expect(w.total).toBe(count * 24);
  });
});
