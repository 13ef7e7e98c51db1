// Which text a run takes, which statements change the structure, and how a result reads.
import { translateUi } from "../../i18n/translate";
import type { QueryResult } from "../../ipc/db";

/** The handed-in text, else the selection when not empty, else the editor's text; trimmed. */
export function statementToRun(
  handed: string | undefined,
  selection: string,
  text: string,
): string {
  if (handed !== undefined) return handed.trim();
  if (selection !== "") return selection.trim();
  return text.trim();
}

const kStructureWords = /^\s*(create|drop|alter|rename|use)\b/i;

/** Whether a statement may change the tables a schema view shows. */
export const changesStructure = (sql: string) => kStructureWords.test(sql);

/** The status line of a result; a statement quicker than a millisecond took "<1 ms", as ping
 *  says, not "0 ms". */
export function resultStatus(r: QueryResult, digits: (n: number) => string): string {
  const ms = r.elapsedMs < 1 ? "<1" : digits(Math.round(r.elapsedMs));
  if (r.affected === null)
    return translateUi("{n} linha(s) · {ms} ms", { n: digits(r.rows.length), ms });
  return translateUi("{n} linha(s) afetada(s) · {ms} ms", { n: digits(r.affected), ms });
}

/** A range of the editor's text (UTF-16 offsets, end excluded). */
export interface TextRange {
  start: number;
  end: number;
}

/**
 * Where a server's error lies in the editor: `position` counts characters (code points) from 1
 * in the statement that ran, which starts `base` code units into the editor's text after its
 * white space was trimmed. The range covers the word there (one character at least).
 */
export function errorRange(text: string, base: number, position: number): TextRange | null {
  let at = base;
  while (at < text.length && /\s/.test(text[at] as string)) at++;
  for (let n = 1; n < position; n++) {
    if (at >= text.length) return null;
    at += (text.codePointAt(at) ?? 0) > 0xffff ? 2 : 1;
  }
  if (at >= text.length) return null;
  let end = at;
  while (end < text.length && /[\p{L}\p{N}_$]/u.test(text[end] as string)) end++;
  return { start: at, end: Math.max(end, at + 1) };
}

/** Line and column (from 1) of an offset, as the editor shows them. */
export function lineAndColumn(text: string, offset: number): { line: number; column: number } {
  const before = text.slice(0, offset);
  const lastBreak = before.lastIndexOf("\n");
  return { line: before.split("\n").length, column: [...before.slice(lastBreak + 1)].length + 1 };
}
