import { describe, expect, it } from "vitest";
import { toggleLineComments } from "./comments";

// The selection is written into the text with « and »; a cursor is a lone |.
function mark(text: string) {
  const cursor = text.indexOf("|");
  if (cursor !== -1) return { text: text.replace("|", ""), start: cursor, end: cursor };
  const start = text.indexOf("«");
  const end = text.indexOf("»") - 1;
  return { text: text.replace("«", "").replace("»", ""), start, end };
}
function show(r: { text: string; start: number; end: number }) {
  if (r.start === r.end) return r.text.slice(0, r.start) + "|" + r.text.slice(r.start);
  return `${r.text.slice(0, r.start)}«${r.text.slice(r.start, r.end)}»${r.text.slice(r.end)}`;
}

describe("the comment toggle", () => {
  it.each([
    ["removes the markers when every filled line has one", "«-- a\n\n  --b»", "«a\n\n  b»", "--"],
    [
      "adds them after each line's indentation, blank lines alone",
      "«a\n\n  b»",
      "«-- a\n\n  -- b»",
      "--",
    ],
    ["a partly commented block gets markers everywhere", "«-- a\nb»", "«-- -- a\n-- b»", "--"],
    ["widens to whole lines", "se«lect 1\nfr»om t\nx", "«-- select 1\n-- from t»\nx", "--"],
    ["a selection ending after a line feed leaves the next line", "«a\n»b", "«-- a»\nb", "--"],
    ["a cursor keeps its place in the text", "x\nsel|ect\ny", "x\n-- sel|ect\ny", "--"],
    ["a cursor in the indentation stays there", "  |a", "  |-- a", "--"],
    ["uncommenting a cursor line moves it back", "-- ab|c", "ab|c", "--"],
    ["MongoDB uses two slashes", "«db.a.find()\n// x»", "«// db.a.find()\n// // x»", "//"],
    ["a blank line alone is left as it is", "a\n|\nb", "a\n|\nb", "--"],
    ["a marker without its space goes too", "«--a\n-- b»", "«a\nb»", "--"],
  ])("%s", (_name, before, after, marker) => {
    const m = mark(before);
    expect(show(toggleLineComments(m.text, m.start, m.end, marker))).toBe(after);
  });

  it("toggled twice gives the lines back", () => {
    const text = "  select 1\n\n  from t";
    const once = toggleLineComments(text, 0, text.length, "--");
    const twice = toggleLineComments(once.text, once.start, once.end, "--");
    expect(twice.text).toBe(text);
  });
});
