import { beforeAll, describe, expect, it } from "vitest";
import { useLanguageStore } from "../../i18n/languageStore";
import { type HtmlEnv, markdownToHtml } from "./toHtml";
import { parseMarkdown } from "./parse";

const env: HtmlEnv = {
  images: { abc123: "data:image/png;base64,AAAA" },
  connectionExists: (id) => id === "c1",
  noteExists: (id) => id === "n1",
  resolveWiki: (name) =>
    name.toLowerCase() === "servidor web"
      ? { kind: "connection", id: "c1" }
      : name.toLowerCase() === "manual"
        ? { kind: "note", id: "n1" }
        : null,
};

const html = (md: string) => markdownToHtml(md, env);

// [case, Markdown, the static markup it renders to]
const cases: Array<[string, string, string]> = [
  // blocks
  ["paragraph lines joined with breaks", "one\n  two  \nthree", "<p>one<br>two<br>three</p>"],
  ["blank lines separate paragraphs", "a\n\n\nb", "<p>a</p><p>b</p>"],
  ["CR LF and lone CR become LF", "a\r\nb\rc", "<p>a<br>b<br>c</p>"],
  ["heading levels", "# One\n###### Six", "<h1>One</h1><h6>Six</h6>"],
  ["heading drops closing hashes", "## Title ##   ", "<h2>Title</h2>"],
  ["seven hashes are text", "####### x", "<p>####### x</p>"],
  ["hash without space is text", "#tag", "<p>#tag</p>"],
  ["paragraph then heading", "text\n# Head", "<p>text</p><h1>Head</h1>"],
  ["rules", "---\n* * *\n   ___", "<hr><hr><hr>"],
  ["four spaces before a rule is not a rule", "    ---", "<p>---</p>"],
  [
    "fenced code keeps text",
    "```sh\n<b>x</b>\n  y\n```",
    "<pre><code>&lt;b&gt;x&lt;/b&gt;\n  y</code></pre>",
  ],
  ["tilde fence runs to the end", "~~~\na\n```\nb", "<pre><code>a\n```\nb</code></pre>"],
  [
    "closing fence with spaces",
    "```\ncode\n  ```  \nafter",
    "<pre><code>code</code></pre><p>after</p>",
  ],
  [
    "quote parsed again as blocks",
    "> # H\n> text\n>more",
    "<blockquote><h1>H</h1><p>text<br>more</p></blockquote>",
  ],
  [
    "table with alignment",
    "| A | B | C | D |\n|:--|--:|:-:|---|\n| 1 | 2 | 3 | 4 |",
    '<table><thead><tr><th style="text-align:left">A</th><th style="text-align:right">B</th>' +
      '<th style="text-align:center">C</th><th>D</th></tr></thead><tbody><tr><td style="text-align:left">1</td>' +
      '<td style="text-align:right">2</td><td style="text-align:center">3</td><td>4</td></tr></tbody></table>',
  ],
  [
    "table cells with escaped bars, rows end at a blank line",
    "a | b\n--|--\nx \\| y | z\n\nafter",
    "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>x | y</td><td>z</td></tr></tbody></table><p>after</p>",
  ],
  ["a bar line without separator is a paragraph", "a | b\nc | d", "<p>a | b<br>c | d</p>"],
  ["bullet list", "- a\n* b\n+ c", "<ul><li>a</li><li>b</li><li>c</li></ul>"],
  ["numbered list keeps its start", "3. a\n4) b", '<ol start="3"><li>a</li><li>b</li></ol>'],
  [
    "numbered then bulleted gives two lists",
    "1) one\n- two",
    "<ol><li>one</li></ol><ul><li>two</li></ul>",
  ],
  [
    "nested list",
    "- a\n  - b\n  - c\n- d",
    "<ul><li>a<ul><li>b</li><li>c</li></ul></li><li>d</li></ul>",
  ],
  [
    "deeper lines across a blank line stay in the item",
    "- a\n\n  more\n- b",
    "<ul><li>a<p>more</p></li><li>b</li></ul>",
  ],
  ["code inside an item", "- a\n  ```\n  x\n  ```", "<ul><li>a<pre><code>x</code></pre></li></ul>"],
  [
    "task list",
    "- [ ] open\n- [x] done\n- [X] also",
    '<ul class="tasks"><li class="task"><span class="box"></span>open</li>' +
      '<li class="task done"><span class="box on"></span>done</li>' +
      '<li class="task done"><span class="box on"></span>also</li></ul>',
  ],
  ["a box without a space after is text", "- [x]", "<ul><li>[x]</li></ul>"],
  ["a list line ends a paragraph", "para\n- item", "<p>para</p><ul><li>item</li></ul>"],
  // inline
  ["escapes", "\\*not\\* \\# \\| \\q", "<p>*not* # | \\q</p>"],
  ["inline code", "a `<i>` b `open", "<p>a <code>&lt;i&gt;</code> b `open</p>"],
  ["strong both forms", "**a** and __b__", "<p><strong>a</strong> and <strong>b</strong></p>"],
  ["underscores inside words are text", "snake__case__x a_b_c", "<p>snake__case__x a_b_c</p>"],
  ["emphasis", "*a* _b_ * c*", "<p><em>a</em> <em>b</em> * c*</p>"],
  ["emphasis does not close after a space", "*a *b", "<p>*a *b</p>"],
  ["emphasis does not cross a line", "*a\nb*", "<p>*a<br>b*</p>"],
  ["strike", "~~gone~~", "<p><del>gone</del></p>"],
  ["strong closes at the next pair", "**bold *it***", "<p><strong>bold *it</strong>*</p>"],
  ["emphasis inside strong", "**a *b* c**", "<p><strong>a <em>b</em> c</strong></p>"],
  [
    "autolink without trailing punctuation",
    "see https://ex.org/a?b=1). next",
    '<p>see <a href="https://ex.org/a?b=1">https://ex.org/a?b=1</a>). next</p>',
  ],
  ["no autolink inside a word", "xhttps://ex.org", "<p>xhttps://ex.org</p>"],
  ["external link", '[site](https://ex.org "t")', '<p><a href="https://ex.org">site</a></p>'],
  ["mail link", "[me](mailto:a@b.c)", '<p><a href="mailto:a@b.c">me</a></p>'],
  ["other schemes are not links", "[x](javascript:alert(1))", "<p>x)</p>"],
  ["file scheme is not a link", "[x](file:///etc/passwd)", "<p>x</p>"],
  [
    "link text parsed again",
    "[**b** c](https://e.x)",
    '<p><a href="https://e.x"><strong>b</strong> c</a></p>',
  ],
  ["brackets must balance", "[a [b] c](https://e.x)", '<p><a href="https://e.x">a [b] c</a></p>'],
  ["connection link", "[srv](pallwyn://connection/c1)", '<p><span class="conn">srv</span></p>'],
  [
    "scheme case-insensitive",
    "[srv](PALLWYN://Connection/c1)",
    '<p><span class="conn">srv</span></p>',
  ],
  ["note link", "[m](pallwyn://note/n1)", '<p><span class="note-link">m</span></p>'],
  [
    "vanished connection",
    "[old](pallwyn://connection/zz)",
    '<p><span class="missing">old</span></p>',
  ],
  [
    "wiki link to connection",
    "[[ Servidor Web ]]",
    '<p><span class="conn">Servidor Web</span></p>',
  ],
  ["wiki link to note", "[[manual]]", '<p><span class="note-link">manual</span></p>'],
  ["wiki link naming nothing", "[[nada]]", '<p><span class="missing">nada</span></p>'],
  ["empty wiki link is text", "[[  ]]", "<p>[[  ]]</p>"],
  ["stored image", "![pic](img:abc123)", '<p><img src="data:image/png;base64,AAAA" alt="pic"></p>'],
  ["missing stored image", "![pic](img:nope)", "<p>pic (imagem não encontrada)</p>"],
  ["missing image without alt", "![](img:nope)", "<p>imagem (imagem não encontrada)</p>"],
  [
    "inline data image",
    "![d](data:image/gif;base64,R0lG)",
    '<p><img src="data:image/gif;base64,R0lG" alt="d"></p>',
  ],
  ["web image is its alt text", "![logo](https://ex.org/a.png)", "<p>logo</p>"],
  ["svg data image is its alt text", "![s](data:image/svg+xml;base64,PHN2Zz4=)", "<p>s</p>"],
  // what the user wrote never becomes markup
  [
    "HTML is literal text",
    "<script>alert(1)</script>",
    "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>",
  ],
  [
    "HTML in a heading",
    "# <img src=x onerror=alert(1)>",
    "<h1>&lt;img src=x onerror=alert(1)&gt;</h1>",
  ],
  [
    "quotes in a link target are escaped",
    '[a](https://e.x/"onmouseover=")',
    '<p><a href="https://e.x/&quot;onmouseover=&quot;">a</a></p>',
  ],
];

describe("Markdown dialect", () => {
  beforeAll(() => useLanguageStore.getState().setPref("pt"));
  it.each(cases)("%s", (_name, md, expected) => {
    expect(html(md)).toBe(expected);
  });

  it("remembers each item's source line, nested and in quotes", () => {
    const blocks = parseMarkdown("intro\n\n- [ ] a\n  - [x] b\n- c");
    const list = blocks[1];
    expect(list?.t).toBe("list");
    if (list?.t !== "list") return;
    expect(list.items.map((i) => i.line)).toEqual([2, 4]);
    const inner = list.items[0]!.children[0];
    expect(inner?.t === "list" && inner.items[0]!.line).toBe(3);
  });
});
