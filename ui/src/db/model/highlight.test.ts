import { describe, expect, it } from "vitest";
import { type TokenKind, highlightTokens, kKeywords } from "./highlight";

// Plain runs are compared without their white space.
const kinds = (text: string, mongo = false) =>
  highlightTokens(text, mongo)
    .map((t) => [t.kind, t.kind === "plain" ? t.text.trim() : t.text] as [TokenKind, string])
    .filter(([k, x]) => k !== "plain" || x !== "");

describe("the editor's highlighting", () => {
  it.each([
    [
      "SELECT count(*) FROM t WHERE n = 10",
      [
        ["keyword", "SELECT"],
        ["function", "count"],
        ["plain", "(*)"],
        ["keyword", "FROM"],
        ["plain", "t"],
        ["keyword", "WHERE"],
        ["plain", "n ="],
        ["number", "10"],
      ],
    ],
    [
      "select 'it''s -- no', 'a\\'b' -- yes\nx",
      [
        ["keyword", "select"],
        ["string", "'it''s -- no'"],
        ["plain", ","],
        ["string", "'a\\'b'"],
        ["comment", "-- yes"],
        ["plain", "x"],
      ],
    ],
    [
      'select "my""col", `b`, [c d] from x',
      [
        ["keyword", "select"],
        ["identifier", '"my""col"'],
        ["plain", ","],
        ["identifier", "`b`"],
        ["plain", ","],
        ["identifier", "[c d]"],
        ["keyword", "from"],
        ["plain", "x"],
      ],
    ],
    [
      "/* a\n 'b' */ 1.5e3 t1 max (x)",
      [
        ["comment", "/* a\n 'b' */"],
        ["number", "1.5e3"],
        ["plain", "t1"],
        ["function", "max"],
        ["plain", "(x)"],
      ],
    ],
    [
      "IN (1)",
      [
        ["keyword", "IN"],
        ["plain", "("],
        ["number", "1"],
        ["plain", ")"],
      ],
    ],
    ["'open", [["string", "'open"]]],
    ["/* open", [["comment", "/* open"]]],
  ] as const)("SQL %j", (text, expected) => {
    expect(kinds(text)).toEqual(expected);
  });

  it("MongoDB: two slashes start a comment, two hyphens do not", () => {
    expect(kinds("db.c.find({}) // all\n-- x")).toEqual([
      ["plain", "db.c."],
      ["function", "find"],
      ["plain", "({}) //"],
      ["keyword", "all"],
      ["comment", "-- x"],
    ]);
    expect(kinds("db.c.find({}) // all\n-- x", true)).toEqual([
      ["plain", "db.c."],
      ["function", "find"],
      ["plain", "({})"],
      ["comment", "// all"],
      ["plain", "-- x"],
    ]);
  });

  it("gives the text back whole, piece by piece", () => {
    const text = "with x as (select 1) select * from x -- end\n/* c */ 'q' \"i\" [b]";
    expect(
      highlightTokens(text, false)
        .map((t) => t.text)
        .join(""),
    ).toBe(text);
  });

  it("knows the 117 words of its keyword list", () => {
    expect(kKeywords.size).toBe(117);
    for (const w of ["ilike", "auto_increment", "materialized", "returning"])
      expect(kKeywords.has(w)).toBe(true);
  });
});
