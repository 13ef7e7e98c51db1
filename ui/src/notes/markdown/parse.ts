// The notes' own Markdown dialect: text → blocks and inline nodes. Nothing here produces HTML;
// the renderers turn these nodes into React elements or escaped static markup.

export type Align = "left" | "center" | "right" | null;

export type Inline =
  | { t: "text"; v: string }
  | { t: "br" }
  | { t: "code"; v: string }
  | { t: "wiki"; name: string }
  | { t: "link"; target: string; children: Inline[] }
  | { t: "img"; target: string; alt: string }
  | { t: "strong"; children: Inline[] }
  | { t: "em"; children: Inline[] }
  | { t: "del"; children: Inline[] }
  | { t: "auto"; url: string };

export interface ListItem {
  /** Source line (0-based) of the item's marker. */
  line: number;
  /** null for an ordinary item, else whether the task box is checked. */
  checked: boolean | null;
  text: Inline[];
  children: Block[];
}

export type Block =
  | { t: "code"; lang: string; text: string }
  | { t: "heading"; level: number; children: Inline[] }
  | { t: "rule" }
  | { t: "quote"; blocks: Block[] }
  | { t: "table"; align: Align[]; head: Inline[][]; rows: Inline[][][] }
  | { t: "list"; ordered: boolean; start: number; task: boolean; items: ListItem[] }
  | { t: "para"; children: Inline[] };

export interface Line {
  s: string;
  no: number;
}

const kFence = /^ *(```|~~~) *([A-Za-z0-9_+-]*) *$/;
const kHeading = /^(#{1,6}) +(.*)$/;
const kRule = /^ {0,3}([-*_])(?: *\1){2,} *$/;
const kQuote = /^ *>/;
const kListItem = /^([ \t]*)([-*+]|\d+[.)]) +(.*)$/;
const kSeparatorCell = /^ *:?-+:? *$/;

const isBlank = (s: string) => s.trim() === "";
const indentOf = (s: string) => s.length - s.replace(/^[ \t]+/, "").length;

function isSeparator(s: string): boolean {
  if (!s.includes("-")) return false;
  let body = s.trim();
  if (body.startsWith("|")) body = body.slice(1);
  if (body.endsWith("|")) body = body.slice(0, -1);
  if (body.trim() === "") return false;
  return body.split("|").every((cell) => kSeparatorCell.test(cell));
}

/** Cells of a table row: outer bars dropped, split at bars without a backslash before them. */
export function splitRow(row: string): string[] {
  let s = row.trim();
  if (s.startsWith("|")) s = s.slice(1);
  if (s.endsWith("|") && !s.endsWith("\\|")) s = s.slice(0, -1);
  const cells: string[] = [];
  let cur = "";
  for (let i = 0; i < s.length; i++) {
    const ch = s[i]!;
    if (ch === "\\" && s[i + 1] === "|") {
      cur += "|";
      i++;
    } else if (ch === "|") {
      cells.push(cur.trim());
      cur = "";
    } else cur += ch;
  }
  cells.push(cur.trim());
  return cells;
}

function alignOf(cell: string): Align {
  const c = cell.trim();
  const left = c.startsWith(":");
  const right = c.endsWith(":");
  if (left && right) return "center";
  if (right) return "right";
  if (left) return "left";
  return null;
}

function isTableStart(lines: readonly Line[], i: number): boolean {
  const next = lines[i + 1];
  return lines[i]!.s.includes("|") && next !== undefined && isSeparator(next.s);
}

/** Whether line i starts a block other than a paragraph. */
function startsBlock(lines: readonly Line[], i: number): boolean {
  const s = lines[i]!.s;
  return (
    kFence.test(s) ||
    kHeading.test(s) ||
    kRule.test(s) ||
    kQuote.test(s) ||
    isTableStart(lines, i) ||
    kListItem.test(s)
  );
}

function parseBlocks(lines: Line[]): Block[] {
  const out: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    if (isBlank(lines[i]!.s)) {
      i++;
      continue;
    }
    const one = parseBlockAt(lines, i);
    out.push(one.block);
    i = one.next;
  }
  return out;
}

/**
 * The block that starts at line i (not blank) and the line after it. What it gives depends
 * only on lines i onwards, and reads no further than the line after the next block's start.
 */
export function parseBlockAt(lines: readonly Line[], i: number): { block: Block; next: number } {
  const s = lines[i]!.s;

  const fence = kFence.exec(s);
  if (fence) {
    const mark = fence[1]!;
    const body: string[] = [];
    i++;
    while (i < lines.length && lines[i]!.s.trim() !== mark) body.push(lines[i++]!.s);
    if (i < lines.length) i++; // the closing fence
    return { block: { t: "code", lang: fence[2]!, text: body.join("\n") }, next: i };
  }

  const heading = kHeading.exec(s);
  if (heading) {
    let text = heading[2]!.replace(/\s+$/, "");
    const closing = /(^|\s)#+$/.exec(text);
    if (closing) text = text.slice(0, closing.index).replace(/\s+$/, "");
    return {
      block: { t: "heading", level: heading[1]!.length, children: parseInline(text) },
      next: i + 1,
    };
  }

  if (kRule.test(s)) {
    return { block: { t: "rule" }, next: i + 1 };
  }

  if (kQuote.test(s)) {
    const inner: Line[] = [];
    while (i < lines.length && kQuote.test(lines[i]!.s)) {
      const l = lines[i++]!;
      inner.push({ s: l.s.replace(/^ *> ?/, ""), no: l.no });
    }
    return { block: { t: "quote", blocks: parseBlocks(inner) }, next: i };
  }

  if (isTableStart(lines, i)) {
    const head = splitRow(s);
    const align = splitRow(lines[i + 1]!.s).map(alignOf);
    i += 2;
    const rows: Inline[][][] = [];
    while (i < lines.length && !isBlank(lines[i]!.s) && lines[i]!.s.includes("|")) {
      rows.push(splitRow(lines[i++]!.s).map(parseInline));
    }
    return { block: { t: "table", align, head: head.map(parseInline), rows }, next: i };
  }

  if (kListItem.test(s)) return parseList(lines, i);

  const para: string[] = [s.trim()];
  i++;
  while (i < lines.length && !isBlank(lines[i]!.s) && !startsBlock(lines, i)) {
    para.push(lines[i++]!.s.trim());
  }
  return { block: { t: "para", children: parseInline(para.join("\n")) }, next: i };
}

function parseList(lines: readonly Line[], start: number): { block: Block; next: number } {
  const first = kListItem.exec(lines[start]!.s)!;
  const indent = first[1]!.length;
  const ordered = /\d/.test(first[2]![0]!);
  const items: ListItem[] = [];
  let i = start;
  while (i < lines.length) {
    const m = kListItem.exec(lines[i]!.s);
    if (!m || m[1]!.length !== indent || /\d/.test(m[2]![0]!) !== ordered) break;
    const itemLine = lines[i]!;
    let text = m[3]!;
    let checked: boolean | null = null;
    const task = /^\[( |x|X)\] /.exec(text);
    if (task) {
      checked = task[1] !== " ";
      text = text.slice(4);
    }
    i++;
    // What belongs to the item: deeper lines, across blank lines when a deeper one follows.
    const body: Line[] = [];
    while (i < lines.length) {
      const l = lines[i]!;
      if (isBlank(l.s)) {
        let j = i;
        while (j < lines.length && isBlank(lines[j]!.s)) j++;
        if (j < lines.length && indentOf(lines[j]!.s) > indent) {
          while (i < j) body.push(lines[i++]!);
          continue;
        }
        break;
      }
      if (indentOf(l.s) <= indent) break;
      body.push(l);
      i++;
    }
    const common = Math.min(
      ...body.filter((l) => !isBlank(l.s)).map((l) => indentOf(l.s)),
      Number.MAX_SAFE_INTEGER,
    );
    const children = parseBlocks(body.map((l) => ({ s: l.s.slice(common), no: l.no })));
    items.push({ line: itemLine.no, checked, text: parseInline(text.trim()), children });
    // Blank lines between two items of the same list keep the list going.
    let j = i;
    while (j < lines.length && isBlank(lines[j]!.s)) j++;
    const again = j < lines.length ? kListItem.exec(lines[j]!.s) : null;
    if (again && again[1]!.length === indent && /\d/.test(again[2]![0]!) === ordered) i = j;
    else break;
  }
  return {
    block: {
      t: "list",
      ordered,
      start: ordered ? parseInt(first[2]!, 10) : 1,
      task: items.some((it) => it.checked !== null),
      items,
    },
    next: i,
  };
}

export function splitLines(text: string): string[] {
  return text.replace(/\r\n?/g, "\n").split("\n");
}

/** The blocks of a whole text. */
export function parseMarkdown(text: string): Block[] {
  return parseBlocks(splitLines(text).map((s, no) => ({ s, no })));
}

// ---- inline content --------------------------------------------------------------------

const kEscapable = new Set("\\`*_{}[]()#+-.!|~>".split(""));
const kWordChar = /[\p{L}\p{N}]/u;
const isWordChar = (ch: string | undefined) => ch !== undefined && kWordChar.test(ch);
const kImageTarget =
  /^(?:img:[A-Za-z0-9_-]+|data:image\/(?:png|jpeg|jpg|gif|webp|bmp);base64,[A-Za-z0-9+/=\s]*)$/i;

/** Index of the "]" that closes the "[" at `open`, honouring backslashes; -1 when none. */
function closingBracket(s: string, open: number): number {
  let depth = 0;
  for (let i = open; i < s.length; i++) {
    const ch = s[i];
    if (ch === "\\") {
      i++;
    } else if (ch === "[") depth++;
    else if (ch === "]") {
      depth--;
      if (depth === 0) return i;
    }
  }
  return -1;
}

/** Text inside brackets with its backslash escapes resolved (an image's alt text). */
function plain(s: string): string {
  return s.replace(/\\(.)/g, (whole, ch: string) => (kEscapable.has(ch) ? ch : whole));
}

/** Next index ≥ from where `pair` stands, skipping backslash-escaped characters. */
function findPair(s: string, pair: string, from: number): number {
  for (let i = from; i < s.length; i++) {
    if (s[i] === "\\") {
      i++;
      continue;
    }
    if (s.startsWith(pair, i)) return i;
  }
  return -1;
}

function findEmphasisEnd(s: string, ch: string, from: number): number {
  for (let i = from; i < s.length; i++) {
    const c = s[i];
    if (c === "\\") {
      i++;
      continue;
    }
    if (c === "\n") return -1;
    if (c !== ch) continue;
    if (s[i - 1] === " " || s[i + 1] === ch) continue;
    if (ch === "_" && isWordChar(s[i + 1])) continue;
    return i;
  }
  return -1;
}

const kInlineStart = new Set("\\\n`[!*_~h".split(""));
const kNextInlineStart = /[\\\n`[!*_~h]/g;

export function parseInline(s: string): Inline[] {
  const out: Inline[] = [];
  let text = "";
  const push = (node: Inline) => {
    if (text) out.push({ t: "text", v: text });
    text = "";
    out.push(node);
  };

  let i = 0;
  while (i < s.length) {
    const ch = s[i]!;
    if (!kInlineStart.has(ch)) {
      // A run of plain characters up to the next one that may start something.
      kNextInlineStart.lastIndex = i;
      const next = kNextInlineStart.exec(s)?.index ?? s.length;
      text += s.slice(i, next);
      i = next;
      continue;
    }
    const prev = s[i - 1];

    if (ch === "\\" && i + 1 < s.length && kEscapable.has(s[i + 1]!)) {
      text += s[i + 1];
      i += 2;
      continue;
    }
    if (ch === "\n") {
      push({ t: "br" });
      i++;
      continue;
    }
    if (ch === "`") {
      const end = s.indexOf("`", i + 1);
      if (end >= 0) {
        push({ t: "code", v: s.slice(i + 1, end) });
        i = end + 1;
        continue;
      }
    }
    if (ch === "[" && s[i + 1] === "[") {
      const end = s.indexOf("]]", i + 2);
      if (end >= 0) {
        const raw = s.slice(i + 2, end);
        const name = raw.trim();
        if (name && !raw.includes("\n")) {
          push({ t: "wiki", name });
          i = end + 2;
          continue;
        }
      }
    }
    if (ch === "[" || (ch === "!" && s[i + 1] === "[")) {
      const open = ch === "!" ? i + 1 : i;
      const close = closingBracket(s, open);
      if (close >= 0 && s[close + 1] === "(") {
        const end = s.indexOf(")", close + 2);
        if (end >= 0) {
          const target =
            s
              .slice(close + 2, end)
              .trim()
              .split(/\s/)[0] ?? "";
          const inner = s.slice(open + 1, close);
          if (ch === "!") {
            if (kImageTarget.test(target)) push({ t: "img", target, alt: plain(inner) });
            else text += plain(inner);
          } else {
            push({ t: "link", target, children: parseInline(inner) });
          }
          i = end + 1;
          continue;
        }
      }
    }
    if ((ch === "*" || ch === "_") && s[i + 1] === ch && (ch === "*" || !isWordChar(prev))) {
      const pair = ch + ch;
      const end = findPair(s, pair, i + 3);
      if (end >= 0) {
        push({ t: "strong", children: parseInline(s.slice(i + 2, end)) });
        i = end + 2;
        continue;
      }
    }
    if (ch === "~" && s[i + 1] === "~") {
      const end = findPair(s, "~~", i + 2);
      if (end >= 0) {
        push({ t: "del", children: parseInline(s.slice(i + 2, end)) });
        i = end + 2;
        continue;
      }
    }
    if (
      (ch === "*" || (ch === "_" && !isWordChar(prev))) &&
      i + 1 < s.length &&
      s[i + 1] !== " " &&
      s[i + 1] !== ch
    ) {
      const end = findEmphasisEnd(s, ch, i + 1);
      if (end >= 0) {
        push({ t: "em", children: parseInline(s.slice(i + 1, end)) });
        i = end + 1;
        continue;
      }
    }
    if (ch === "h" && !isWordChar(prev) && /^https?:\/\//.test(s.slice(i, i + 8))) {
      let end = i;
      while (end < s.length && !/[\s<>]/.test(s[end]!)) end++;
      let url = s.slice(i, end);
      url = url.replace(/[.,;:!?)\]]+$/, "");
      if (/^https?:\/\/./.test(url)) {
        push({ t: "auto", url });
        i += url.length;
        continue;
      }
    }
    text += ch;
    i++;
  }
  if (text) out.push({ t: "text", v: text });
  return out;
}

/** Image ids referenced as "img:<id>" anywhere in a text. */
export function imageRefs(text: string): string[] {
  return [...text.matchAll(/img:([A-Za-z0-9_-]+)/g)].map((m) => m[1]!);
}
