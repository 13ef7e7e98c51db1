import { describe, expect, it } from "vitest";
import { activeMatch, BufferSearchIndex, type SearchBuffer, type SearchLine } from "./bufferSearch";

// A buffer of rows `cols` cells wide; a row given as [text, true] continues the row above.
// A character of the CJK range takes two cells, as the emulator lays it out.
function buffer(
  cols: number,
  rows: ReadonlyArray<string | readonly [string, boolean]>,
): SearchBuffer {
  const lines: SearchLine[] = rows.map((r) => {
    const [text, wrapped] = typeof r === "string" ? [r, false] : r;
    const cells: Array<{ chars: string; width: number }> = [];
    for (const ch of text) {
      const wide = /[\u4e00-\u9fff]/.test(ch);
      cells.push({ chars: ch, width: wide ? 2 : 1 });
      if (wide) cells.push({ chars: "", width: 0 });
    }
    while (cells.length < cols) cells.push({ chars: "", width: 1 });
    return {
      isWrapped: wrapped,
      length: cols,
      translateToString: (trim?: boolean) => {
        const s = cells.map((c) => (c.width === 0 ? "" : c.chars || " ")).join("");
        return trim ? s.replace(/ +$/, "") : s;
      },
      getCell: (x: number) => {
        const c = cells[x];
        return c && { getChars: () => c.chars, getWidth: () => c.width };
      },
    };
  });
  return { length: lines.length, getLine: (y) => lines[y] };
}

describe("the terminal's search index", () => {
  it.each([
    // name, rows, term, case-sensitive, the matches as [row, col, cells]
    [
      "one per row",
      ["line 1", "line 2", "other"],
      "line",
      false,
      [
        [0, 0, 4],
        [1, 0, 4],
      ],
    ],
    [
      "case folded",
      ["Line", "LINE", "line"],
      "line",
      false,
      [
        [0, 0, 4],
        [1, 0, 4],
        [2, 0, 4],
      ],
    ],
    ["case kept", ["Line", "LINE", "line"], "line", true, [[2, 0, 4]]],
    [
      "overlapping",
      ["aaaa"],
      "aa",
      false,
      [
        [0, 0, 2],
        [0, 1, 2],
        [0, 2, 2],
      ],
    ],
    // "abcdefghij" wrapped at 8 cells: the match runs over the wrap.
    ["across a wrap", ["abcdefgh", ["ij", true]], "ghi", false, [[0, 6, 3]]],
    // Not across two lines: the line feed lies between.
    ["not across lines", ["abcd", "ef"], "cde", false, []],
    // Trailing blanks of a row that ends its line are not text.
    ["trailing blanks", ["ab  ", "cd"], "b c", false, []],
    // 中 takes two cells: "x" after it starts at cell 3.
    [
      "wide characters",
      ["a中x中x"],
      "x",
      false,
      [
        [0, 3, 1],
        [0, 6, 1],
      ],
    ],
    ["a wide match", ["ab中文c"], "中文", false, [[0, 2, 4]]],
    // "İ" lower-cases to two code units; the offsets stay the original's.
    ["a letter that folds longer", ["İx ix"], "ix", false, [[0, 3, 2]]],
    ["a term with regex signs", ["a.b a+b"], "a+b", false, [[0, 4, 3]]],
    ["nothing", ["abc"], "zz", false, []],
  ] as const)("%s", (_name, rows, term, exact, want) => {
    const index = new BufferSearchIndex(() => buffer(8, rows));
    const found = index.find(term, exact).map((o) => {
      const c = index.cellsOf(o, term.length);
      return [c.row, c.col, c.cells];
    });
    expect(found).toEqual(want);
  });

  it("reads the buffer again only after it changed", () => {
    let rows = ["one"];
    let reads = 0;
    const index = new BufferSearchIndex(() => {
      reads++;
      return buffer(8, rows);
    });
    index.prepare();
    expect(index.find("one", false)).toEqual([0]);
    expect(index.find("on", false)).toEqual([0]);
    const before = reads;
    rows = ["one", "one more"];
    expect(index.find("one", false)).toHaveLength(1);
    index.invalidate();
    expect(index.find("one", false)).toEqual([0, 4]);
    expect(reads).toBeGreaterThan(before);
  });

  it("counts every match of 50,000 rows", () => {
    const rows = Array.from({ length: 50_000 }, (_, i) => `line ${String(i).padStart(6, "0")}`);
    const index = new BufferSearchIndex(() => buffer(20, rows));
    expect(index.find("line 000", false)).toHaveLength(1000);
    expect(index.find("line 0001", false)).toHaveLength(100);
    const last = index.find("line 049999", false);
    expect(last).toHaveLength(1);
    expect(index.cellsOf(last[0] ?? -1, 11)).toEqual({ row: 49_999, col: 0, cells: 11 });
  });
});

describe("the active match", () => {
  const matches = [10, 20, 30];
  it.each([
    // how, from, again, the active one
    ["incremental", 0, false, 0],
    ["incremental", 20, true, 1], // a longer term still matching where the last one was
    ["incremental", 25, false, 2],
    ["incremental", 31, false, 0], // none after: round to the first
    ["next", 20, true, 2],
    ["next", 30, true, 0],
    ["next", 15, false, 1],
    ["previous", 20, true, 0],
    ["previous", 10, true, 2],
    ["previous", 0, false, 2],
  ] as const)("%s from %d (again: %s) is match %d", (how, from, again, want) => {
    expect(activeMatch(matches, from, how, again)).toBe(want);
  });

  it("is none without matches", () => {
    expect(activeMatch([], 5, "next", true)).toBe(-1);
  });
});
