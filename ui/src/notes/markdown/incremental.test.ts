import { describe, expect, it } from "vitest";
import { type Entry, MarkdownModel } from "./incremental";
import { type Block, parseMarkdown } from "./parse";

// The blocks with every item's line as it stands now.
function moved(b: Block, by: number): Block {
  if (by === 0) return b;
  if (b.t === "quote") return { ...b, blocks: b.blocks.map((x) => moved(x, by)) };
  if (b.t !== "list") return b;
  return {
    ...b,
    items: b.items.map((it) => ({
      ...it,
      line: it.line + by,
      children: it.children.map((x) => moved(x, by)),
    })),
  };
}
const blocksOf = (entries: readonly Entry[]) => entries.map((e) => moved(e.block, e.shift));

function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const kSection = `## Seção {n}

Texto com **negrito** e [[servidor]]
continua aqui.

- [ ] item um
- [x] item dois
  - dentro

  ainda do item

1. primeiro
2) outro

| a | b |
|---|--:|
| 1 | 2 |

> citação
> - lista na citação

\`\`\`sh
echo {n}

fim
\`\`\`
---
`;
const doc = (n: number) =>
  Array.from({ length: n }, (_, i) => kSection.replaceAll("{n}", String(i))).join("\n");

// Pieces that change how much around them parses: fences, separators, markers, blank lines.
const kPieces = ["```", "\n", "\n\n", "- ", "|---|", "> ", "  ", "x", "# ", "1. ", "~~~\n", ""];

describe("blocks kept across edits", () => {
  it.each([1, 2, 3, 4, 5, 6])(
    "give what a whole parse gives after every random edit (seed %i)",
    (seed) => {
      const next = random(seed);
      let text = doc(12);
      const model = new MarkdownModel();
      model.setText(text);
      model.parseSome(Infinity);
      for (let i = 0; i < 150; i++) {
        const at = Math.floor(next() * (text.length + 1));
        const drop = next() < 0.4 ? Math.floor(next() * 6) : 0;
        const put = kPieces[Math.floor(next() * kPieces.length)]!;
        text = text.slice(0, at) + put + text.slice(at + drop);
        model.setText(text);
        // Sometimes only part of the parse runs before the next edit comes.
        if (next() < 0.2) model.parseSome(0);
        else model.parseSome(Infinity);
        if (!model.done) continue;
        expect(blocksOf(model.entries)).toEqual(parseMarkdown(text));
      }
      model.parseSome(Infinity);
      expect(blocksOf(model.entries)).toEqual(parseMarkdown(text));
    },
  );

  // Each: a text, then the edit (what to find, what to put instead).
  it.each([
    [
      "a separator broken under a table's head ends a paragraph no more",
      "p\nq\na | b\n|---|---|\n| 1 | 2 |",
      "|---|---|",
      "|-x-|",
    ],
    [
      "a separator made under a paragraph's line starts a table",
      "p\nq\na | b\nc\n\nz",
      "\nc\n",
      "\n|---|---|\n",
    ],
    ["a fence opened swallows what follows", "a\n\n- x\n\n# h\n\nb", "a\n", "```\n"],
    ["a fence closed gives the blocks back", "```\na\n\n- x\n# h", "# h", "```\n# h"],
    ["a blank line between list items", "- a\n- b\n\n- c\n\ntexto", "\n\n- c", "\n\n\n\n- c"],
    ["a deeper line joins the item across blanks", "- a\n\nb\n\n- c", "\nb", "\n  b"],
    ["a quote marker taken away", "> a\n> b\nc\n\nd", "> b", "b"],
  ] as const)("%s", (_, text, find, put) => {
    const model = new MarkdownModel();
    model.setText(text);
    model.parseSome(Infinity);
    const changed = text.replace(find, put);
    expect(changed).not.toBe(text);
    model.setText(changed);
    model.parseSome(Infinity);
    expect(blocksOf(model.entries)).toEqual(parseMarkdown(changed));
  });

  it("parses again only the blocks around a typed key in a long page", () => {
    let text = doc(400); // about 4,000 blocks
    const model = new MarkdownModel();
    model.setText(text);
    model.parseSome(Infinity);
    const before = new Set(model.entries.map((e) => e.id));
    const at = text.indexOf("continua aqui", text.length / 2);
    text = text.slice(0, at) + "k\n" + text.slice(at);
    model.setText(text);
    model.parseSome(Infinity);
    const fresh = model.entries.filter((e) => !before.has(e.id));
    expect(fresh.length).toBeLessThanOrEqual(3);
    expect(blocksOf(model.entries)).toEqual(parseMarkdown(text));
  });

  it("parses a long page in slices, each within its budget of blocks", () => {
    const text = doc(200);
    const model = new MarkdownModel();
    model.setText(text);
    let t = 0;
    let slices = 0;
    // A clock that moves one unit a reading: every slice stops after its first check.
    while (!model.parseSome(1, () => t++)) slices++;
    expect(slices).toBeGreaterThan(10);
    expect(blocksOf(model.entries)).toEqual(parseMarkdown(text));
  });

  it("parses a text with CR line ends as a whole", () => {
    const model = new MarkdownModel();
    model.setText("- [ ] a\r\n- [x] b\r\n\r\ntexto");
    model.parseSome(Infinity);
    model.setText("- [ ] a\r\n- [x] b\r\n\r\ntexto novo");
    model.parseSome(Infinity);
    expect(blocksOf(model.entries)).toEqual(parseMarkdown("- [ ] a\r\n- [x] b\r\n\r\ntexto novo"));
  });
});
