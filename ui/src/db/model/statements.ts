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

/** The status line of a result. */
export function resultStatus(r: QueryResult, digits: (n: number) => string): string {
  if (r.affected === null)
    return translateUi("{n} linha(s) · {ms} ms", {
      n: digits(r.rows.length),
      ms: digits(Math.round(r.elapsedMs)),
    });
  return translateUi("{n} linha(s) afetada(s) · {ms} ms", {
    n: digits(r.affected),
    ms: digits(Math.round(r.elapsedMs)),
  });
}
