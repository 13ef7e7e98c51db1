import { beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../../connections/defaults";
import type { ConnectionCommand, ConnectionNode } from "../../connections/types";
import { useLanguageStore } from "../../i18n/languageStore";
import {
  newSavedQuery,
  savedQueries,
  savedQueryLabel,
  savedQueryText,
  savedQueryTooltip,
} from "./savedQueries";

const cmd = (patch: Partial<ConnectionCommand>): ConnectionCommand => ({
  id: "c",
  name: "",
  command: "select 1",
  run: false,
  ...patch,
});
const pg = {
  ...newConnection("db"),
  id: "pg",
  db: { engine: "postgres", host: "h", port: 5432, username: "", tls: "prefer" },
  commands: [cmd({ id: "own", name: "Mine" }), cmd({ id: "empty", command: "  " })],
} as ConnectionNode;
const other = { ...newConnection("db"), id: "other" } as ConnectionNode;

describe("saved queries", () => {
  beforeEach(() => useLanguageStore.getState().setPref("pt"));

  it("takes the connection's own and the project's queries that apply to it", () => {
    const project = {
      nodes: [{ kind: "folder", id: "f", name: "F", children: [pg] }, other],
      commands: [
        cmd({ id: "all", kind: "query" }),
        cmd({ id: "shell", kind: "command" }),
        cmd({ id: "pgOnly", kind: "query", scope: { engines: ["postgres"] } }),
        cmd({ id: "mysqlOnly", kind: "query", scope: { engines: ["mysql"] } }),
        cmd({ id: "inFolder", kind: "query", scope: { folderIds: ["f"] } }),
        cmd({ id: "forOther", kind: "query", scope: { connectionIds: ["other"] } }),
      ],
    };
    const { own, shared } = savedQueries(pg, project);
    expect(own.map((c) => c.id)).toEqual(["own"]);
    expect(shared.map((c) => c.id)).toEqual(["all", "pgOnly", "inFolder"]);
    expect(savedQueries(undefined, project)).toEqual({ own: [], shared: [] });
  });

  it.each([
    [cmd({ name: "  Vendas " }), "Vendas"],
    [cmd({ command: "select 1\nfrom t" }), "select 1"],
    [cmd({ command: "x".repeat(32) }), "x".repeat(32)],
    [cmd({ command: `${"y".repeat(40)}\nz` }), `${"y".repeat(31)}…`],
  ])("labels %j as %j", (c, label) => {
    expect(savedQueryLabel(c)).toBe(label);
  });

  it("says what a click does and puts the text in with line feeds only", () => {
    expect(savedQueryTooltip(cmd({ run: true }))).toBe("select 1\n\nClique para executar.");
    expect(savedQueryTooltip(cmd({}))).toBe("select 1\n\nClique para colocar no editor.");
    expect(savedQueryText(cmd({ command: "a\r\nb\r\n\r\n" }))).toBe("a\nb");
  });

  it.each([
    [
      "  Top ",
      "  select 2 ",
      "select 1",
      { id: "n", name: "Top", command: "select 2", run: false },
    ],
    ["Top", "   ", "select 1", { id: "n", name: "Top", command: "select 1", run: false }],
    [" ", "select 2", undefined, null],
    ["Top", "", undefined, null],
  ] as const)("saves %j from the editor %j (last %j)", (name, text, last, expected) => {
    expect(newSavedQuery("n", name, text, last)).toEqual(expected);
  });
});
