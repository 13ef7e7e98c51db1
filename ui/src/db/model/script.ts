// The script import dialog's rules: which options an engine offers and how progress and the
// result read.
import { type DbEngine, dbEngine } from "../../connections/dbEngines";
import { formatNumber, formatSeconds, kShortRunMs } from "../../i18n/numbers";
import { translateUi } from "../../i18n/translate";
import type { ScriptProgress, ScriptResult } from "../../ipc/db";

/** Engines where a script can run inside one transaction. */
export const offersTransaction = (engine: DbEngine) => dbEngine(engine).scriptTransaction;

/** Engines whose structure statements commit by themselves (a hint in the dialog). */
export const commitsStructure = (engine: DbEngine) => dbEngine(engine).structureCommits;

/** The options as sent: a transaction only where offered, and it forces stop-on-error. */
export function scriptOptions(engine: DbEngine, stopOnError: boolean, transaction: boolean) {
  const tx = transaction && offersTransaction(engine);
  return { stopOnError: stopOnError || tx, transaction: tx };
}

export const progressPercent = (p: ScriptProgress) =>
  p.total > 0 ? Math.min(100, Math.round((p.done * 100) / p.total)) : 0;

export const progressLine = (p: ScriptProgress) =>
  translateUi("{n} de {total} comandos ({f} com erro)", {
    n: formatNumber(p.done),
    total: formatNumber(p.total),
    f: formatNumber(p.failed),
  });

/** The summary lines of a finished run (the errors are listed apart). */
export function scriptSummary(r: ScriptResult): string[] {
  const lines: string[] = [];
  if (r.cancelled)
    lines.push(
      translateUi("Cancelado: {n} de {total} comandos foram executados.", {
        n: formatNumber(r.executed),
        total: formatNumber(r.total),
      }),
    );
  else if (r.failed > 0 && r.rolledBack)
    lines.push(
      translateUi("Falhou e tudo foi desfeito (transação). Comando com erro: {f}.", {
        f: formatNumber(r.errors[r.errors.length - 1]?.index ?? r.failed),
      }),
    );
  else if (r.failed > 0 || r.errors.some((e) => e.index === 0))
    lines.push(
      translateUi("Terminou com {f} erro(s): {n} de {total} comandos executados.", {
        f: formatNumber(Math.max(r.failed, r.errors.filter((e) => e.index === 0).length)),
        n: formatNumber(r.executed),
        total: formatNumber(r.total),
      }),
    );
  else if (r.elapsedMs < kShortRunMs)
    lines.push(
      translateUi("Pronto: {n} comandos executados em menos de {s} s.", {
        n: formatNumber(r.executed),
        s: formatSeconds(kShortRunMs),
      }),
    );
  else
    lines.push(
      translateUi("Pronto: {n} comandos executados em {s} s.", {
        n: formatNumber(r.executed),
        s: formatSeconds(r.elapsedMs),
      }),
    );
  if (r.skipped > 0) lines.push(translateUi("{n} pulado(s).", { n: formatNumber(r.skipped) }));
  // Rolled back, the rows were touched and then restored: saying "affected" alone reads as done.
  if (r.affected > 0)
    lines.push(
      r.rolledBack
        ? translateUi("{n} linha(s) afetada(s) e depois desfeita(s).", {
            n: formatNumber(r.affected),
          })
        : translateUi("{n} linha(s) afetada(s).", { n: formatNumber(r.affected) }),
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
  const first = dbEngine(engine).sql
    ? { name: "SQL", extensions: ["sql", "txt"] }
    : { name: translateUi("Script"), extensions: ["js", "txt", "json"] };
  return [first, { name: translateUi("Todos os arquivos"), extensions: ["*"] }];
}
