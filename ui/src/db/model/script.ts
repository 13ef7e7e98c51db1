// The script import dialog's rules: which options an engine offers and how progress and the
// result read.
import type { DbEngine } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import type { ScriptProgress, ScriptResult } from "../../ipc/db";

/** Engines where a script can run inside one transaction. */
export const offersTransaction = (engine: DbEngine) =>
  engine === "postgres" || engine === "sqlserver" || engine === "sqlite";

/** The options as sent: a transaction only where offered, and it forces stop-on-error. */
export function scriptOptions(engine: DbEngine, stopOnError: boolean, transaction: boolean) {
  const tx = transaction && offersTransaction(engine);
  return { stopOnError: stopOnError || tx, transaction: tx };
}

export const progressPercent = (p: ScriptProgress) =>
  p.total > 0 ? Math.min(100, Math.round((p.done * 100) / p.total)) : 0;

export const progressLine = (p: ScriptProgress) =>
  translateUi("{n} de {total} comandos ({f} com erro)", { n: p.done, total: p.total, f: p.failed });

const seconds = (ms: number) => String(Math.round(ms / 100) / 10);

/** The summary lines of a finished run (the errors are listed apart). */
export function scriptSummary(r: ScriptResult): string[] {
  const lines: string[] = [];
  if (r.cancelled)
    lines.push(
      translateUi("Cancelado: {n} de {total} comandos foram executados.", {
        n: r.executed,
        total: r.total,
      }),
    );
  else if (r.failed > 0 && r.rolledBack)
    lines.push(
      translateUi("Falhou e tudo foi desfeito (transação). Comando com erro: {f}.", {
        f: r.errors[r.errors.length - 1]?.index ?? r.failed,
      }),
    );
  else if (r.failed > 0 || r.errors.some((e) => e.index === 0))
    lines.push(
      translateUi("Terminou com {f} erro(s): {n} de {total} comandos executados.", {
        f: Math.max(r.failed, r.errors.filter((e) => e.index === 0).length),
        n: r.executed,
        total: r.total,
      }),
    );
  else
    lines.push(
      translateUi("Pronto: {n} comandos executados em {s} s.", {
        n: r.executed,
        s: seconds(r.elapsedMs),
      }),
    );
  if (r.skipped > 0) lines.push(translateUi("{n} pulado(s).", { n: r.skipped }));
  // Rolled back, the rows were touched and then restored: saying "affected" alone reads as done.
  if (r.affected > 0)
    lines.push(
      r.rolledBack
        ? translateUi("{n} linha(s) afetada(s) e depois desfeita(s).", { n: r.affected })
        : translateUi("{n} linha(s) afetada(s).", { n: r.affected }),
    );
  return lines;
}

/** Where a failed statement starts in the file; beside "Comando com erro: {f}", not a count. */
export const failureLine = (line: number) => translateUi("Linha {n} do arquivo", { n: line });

/** The part of a path after its last slash or backslash. */
export const fileName = (path: string) =>
  path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/** The file dialog's filters: SQL files, or Mongo scripts, then everything. */
export function scriptFilters(engine: DbEngine) {
  const first =
    engine === "mongodb"
      ? { name: translateUi("Script"), extensions: ["js", "txt", "json"] }
      : { name: "SQL", extensions: ["sql", "txt"] };
  return [first, { name: translateUi("Todos os arquivos"), extensions: ["*"] }];
}
