// The query editor's highlighting: the text cut into comments, strings, quoted identifiers,
// numbers, keywords, function names and plain text. The pieces joined give the text back.

export type TokenKind =
  "comment" | "string" | "identifier" | "number" | "keyword" | "function" | "plain";

export interface Token {
  kind: TokenKind;
  text: string;
}

export const kKeywords: ReadonlySet<string> = new Set(
  (
    "select from where and or not in is null like ilike between exists distinct all any some as " +
    "on using join inner left right full outer cross natural group by order having limit offset " +
    "top fetch first next rows only union intersect except with recursive case when then else " +
    "end insert into values update set delete merge truncate create alter drop table view index " +
    "database schema column constraint primary key foreign references unique check default " +
    "begin commit rollback transaction savepoint grant revoke explain analyze describe show use " +
    "call exec execute declare returning over partition window asc desc true false if while for " +
    "return cast collate temporary temp materialized replace add rename to cascade restrict " +
    "engine auto_increment identity"
  ).split(" "),
);

const isWordStart = (c: string) => /[A-Za-z_]/.test(c);
const isWordChar = (c: string) => /[A-Za-z0-9_$]/.test(c);
const isDigit = (c: string) => c >= "0" && c <= "9";

/** Where a quoted part opened at `i` with `close` ends (one past it; the text's end if open). */
function quotedEnd(text: string, i: number, close: string, escapes: boolean): number {
  let j = i + 1;
  while (j < text.length) {
    const c = text[j];
    if (escapes && c === "\\") {
      j += 2;
      continue;
    }
    if (c === close) {
      if (text[j + 1] === close) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    j += 1;
  }
  return text.length;
}

const kNumber = /^\d+(?:\.\d*)?(?:[eE][+-]?\d+)?/;

/** The tokens of `text`; `mongo` makes two slashes, not two hyphens, start a line comment. */
export function highlightTokens(text: string, mongo: boolean): Token[] {
  const out: Token[] = [];
  const push = (kind: TokenKind, piece: string) => {
    const last = out[out.length - 1];
    if (last && last.kind === kind && kind === "plain") last.text += piece;
    else out.push({ kind, text: piece });
  };
  const lineComment = mongo ? "//" : "--";
  let i = 0;
  while (i < text.length) {
    const c = text[i] as string;
    const two = text.slice(i, i + 2);
    let end = -1;
    let kind: TokenKind = "plain";
    if (two === lineComment) {
      const nl = text.indexOf("\n", i);
      end = nl === -1 ? text.length : nl;
      kind = "comment";
    } else if (two === "/*") {
      const close = text.indexOf("*/", i + 2);
      end = close === -1 ? text.length : close + 2;
      kind = "comment";
    } else if (c === "'") {
      end = quotedEnd(text, i, "'", true);
      kind = "string";
    } else if (c === '"' || c === "`") {
      end = quotedEnd(text, i, c, false);
      kind = "identifier";
    } else if (c === "[") {
      end = quotedEnd(text, i, "]", false);
      kind = "identifier";
    } else if (isDigit(c) && !(i > 0 && isWordChar(text[i - 1] as string))) {
      end = i + (kNumber.exec(text.slice(i, i + 64))?.[0].length ?? 1);
      kind = "number";
    } else if (isWordStart(c)) {
      end = i + 1;
      while (end < text.length && isWordChar(text[end] as string)) end += 1;
      const word = text.slice(i, end);
      let k = end;
      while (text[k] === " " || text[k] === "\t") k += 1;
      kind = kKeywords.has(word.toLowerCase()) ? "keyword" : text[k] === "(" ? "function" : "plain";
    }
    if (end === -1) {
      push("plain", c);
      i += 1;
      continue;
    }
    push(kind, text.slice(i, end));
    i = end;
  }
  return out;
}
