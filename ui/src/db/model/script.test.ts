import { beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../../i18n/languageStore";
import type { ScriptResult } from "../../ipc/db";
import {
  failureLine,
  fileName,
  progressLine,
  progressPercent,
  scriptOptions,
  scriptSummary,
} from "./script";

const result = (patch: Partial<ScriptResult>): ScriptResult => ({
  total: 5,
  executed: 5,
  failed: 0,
  skipped: 0,
  affected: 0,
  errors: [],
  elapsedMs: 1234,
  stopped: false,
  cancelled: false,
  rolledBack: false,
  ...patch,
});
const error = (index: number) => ({ index, line: index * 2, statement: "x", message: "m" });

describe("the script dialog", () => {
  beforeEach(() => useLanguageStore.getState().setPref("pt"));

  it.each([
    ["postgres", true, true, { stopOnError: true, transaction: true }],
    ["postgres", false, true, { stopOnError: true, transaction: true }],
    ["sqlite", false, false, { stopOnError: false, transaction: false }],
    ["mysql", false, true, { stopOnError: false, transaction: false }],
    ["mariadb", true, true, { stopOnError: true, transaction: false }],
    ["mongodb", false, true, { stopOnError: false, transaction: false }],
  ] as const)("%s sends stop %s, transaction %s as %j", (engine, stop, tx, sent) => {
    expect(scriptOptions(engine, stop, tx)).toEqual(sent);
  });

  it.each([
    ["done", result({}), ["Pronto: 5 comandos executados em 1,2 s."]],
    [
      "done in a moment, thousands of rows",
      result({ total: 5000, executed: 5000, affected: 12345, elapsedMs: 0 }),
      ["Pronto: 5.000 comandos executados em menos de 0,1 s.", "12.345 linha(s) afetada(s)."],
    ],
    [
      "done with skipped and affected",
      result({ executed: 4, skipped: 1, affected: 12, errors: [error(3)], elapsedMs: 50 }),
      [
        "Pronto: 4 comandos executados em menos de 0,1 s.",
        "1 pulado(s).",
        "12 linha(s) afetada(s).",
      ],
    ],
    [
      "cancelled",
      result({ executed: 2, cancelled: true, stopped: true, rolledBack: true }),
      ["Cancelado: 2 de 5 comandos foram executados."],
    ],
    [
      "rolled back",
      result({ executed: 2, failed: 1, stopped: true, rolledBack: true, errors: [error(3)] }),
      ["Falhou e tudo foi desfeito (transação). Comando com erro: 3."],
    ],
    [
      "rolled back after touching rows",
      result({
        executed: 24,
        failed: 1,
        affected: 23,
        stopped: true,
        rolledBack: true,
        errors: [error(25)],
      }),
      [
        "Falhou e tudo foi desfeito (transação). Comando com erro: 25.",
        "23 linha(s) afetada(s) e depois desfeita(s).",
      ],
    ],
    [
      "cancelled inside the transaction",
      result({ executed: 2, affected: 4, cancelled: true, stopped: true, rolledBack: true }),
      [
        "Cancelado: 2 de 5 comandos foram executados.",
        "4 linha(s) afetada(s) e depois desfeita(s).",
      ],
    ],
    [
      "failed",
      result({ executed: 3, failed: 2, errors: [error(1), error(4)] }),
      ["Terminou com 2 erro(s): 3 de 5 comandos executados."],
    ],
    [
      "the opening statement failed",
      result({ executed: 0, errors: [error(0)] }),
      ["Terminou com 1 erro(s): 0 de 5 comandos executados."],
    ],
  ])("%s", (_name, r, lines) => {
    expect(scriptSummary(r)).toEqual(lines);
  });

  it("writes English numbers in the English window", () => {
    useLanguageStore.getState().setPref("en");
    expect(scriptSummary(result({ total: 5000, executed: 5000, elapsedMs: 12345 }))).toEqual([
      "Done: 5,000 statements ran in 12.3 s.",
    ]);
    expect(scriptSummary(result({ elapsedMs: 3 }))).toEqual([
      "Done: 5 statements ran in less than 0.1 s.",
    ]);
  });

  it("names a failure's line as the file's, apart from the statement's number", () => {
    expect(failureLine(26)).toBe("Linha 26 do arquivo");
    useLanguageStore.getState().setPref("en");
    expect(failureLine(26)).toBe("Line 26 of the file");
    expect(
      scriptSummary(result({ affected: 3, failed: 1, rolledBack: true, errors: [error(2)] })),
    ).toContain("3 row(s) affected, then undone.");
  });

  it("reads progress and file names", () => {
    const p = { done: 3, total: 8, failed: 1, current: "insert" };
    expect(progressPercent(p)).toBe(38);
    expect(progressPercent({ ...p, total: 0 })).toBe(0);
    expect(progressLine(p)).toBe("3 de 8 comandos (1 com erro)");
    expect(fileName("/home/a/dump.sql")).toBe("dump.sql");
    expect(fileName("C:\\x\\m.sql")).toBe("m.sql");
    expect(fileName("plain.sql")).toBe("plain.sql");
  });
});
