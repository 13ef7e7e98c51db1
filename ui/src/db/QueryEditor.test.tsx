import { act, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { highlightTokens } from "./model/highlight";
import type { TextRange } from "./model/statements";
import { QueryEditor, markedPieces, piecesByLine } from "./QueryEditor";
import { unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the highlighting cut into lines", () => {
  it.each<[string, string, TextRange | undefined]>([
    ["empty", "", undefined],
    ["one line", "select 1 from t", undefined],
    ["an empty line between", "select 1\n\nfrom t", undefined],
    ["a block comment over lines", "/* one\ntwo */ select\n1", undefined],
    ["a string over lines", "select 'a\nb', 2\n", undefined],
    ["the same line three times", "select 1\nselect 1\nselect 1", undefined],
    ["a mark over a line end", "select 1\nfrom t", { start: 7, end: 12 }],
  ])("%s: gives the text back, one line per row, under distinct keys", (_, text, mark) => {
    const lines = piecesByLine(markedPieces(highlightTokens(text, false), mark));
    expect(lines.map((l) => l.pieces.map((p) => p.text).join("")).join("\n")).toBe(text);
    expect(lines).toHaveLength(text.split("\n").length);
    for (const l of lines) for (const p of l.pieces) expect(p.text).not.toContain("\n");
    expect(new Set(lines.map((l) => l.key)).size).toBe(lines.length);
    const marked = lines.flatMap((l) => l.pieces.filter((p) => p.marked).map((p) => p.text));
    expect(marked.join("\n")).toBe(mark ? text.slice(mark.start, mark.end) : "");
  });

  it("keys a line by its kinds as well as its text", () => {
    const key = (text: string) =>
      piecesByLine(markedPieces(highlightTokens(text, false), undefined));
    // The second line's text is the same; a comment opened above makes it another line.
    expect(key("a\nx */")[1]?.key).not.toBe(key("/* a\nx */")[1]?.key);
  });
});

describe("the query editor", () => {
  it("draws only the line a key changed, and always the text as typed", () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    let set: (text: string) => void = () => undefined;
    function Host() {
      const [value, setValue] = useState("select a\nfrom t\nwhere b = 1");
      set = setValue;
      const editor = useRef<HTMLTextAreaElement>(null);
      const pending = useRef<{ start: number; end: number } | null>(null);
      return (
        <QueryEditor
          editor={editor}
          value={value}
          mongo={false}
          height={100}
          pending={pending}
          onChange={setValue}
          onRun={() => undefined}
          onSelection={() => undefined}
        />
      );
    }
    act(() => root.render(<Host />));
    const layer = host.querySelector('[data-testid="db-highlight"]') as HTMLElement;
    const keyword = (word: string) =>
      Array.from(layer.querySelectorAll(".hl-keyword")).find((k) => k.textContent === word);
    const select = keyword("select");
    const where = keyword("where");
    // Each time the second line is the one typed into; the others keep their nodes.
    for (const text of [
      "select a\nfrom tx\nwhere b = 1",
      "select a\nfrom tx as y\nwhere b = 1",
      "select a\nfrom tx as y\n\nwhere b = 1",
    ]) {
      act(() => set(text));
      expect(layer.textContent).toBe(`${text}\n `);
      expect(keyword("select")).toBe(select);
      expect(keyword("where")).toBe(where);
    }
    unmountHost(host, root);
  });
});
