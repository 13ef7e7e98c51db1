import { describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type {
  ConnectionNode,
  FolderNode,
  TreeNode,
  Tunnel,
  TunnelFolder,
} from "../connections/types";
import { commandApplies, filterTree, scopeSummary } from "./tree";
import { sortTree } from "./treeOrder";
import {
  canMoveTunnelFolder,
  duplicateTunnelRecord,
  repairTunnelFolders,
  tunnelFolderPath,
} from "./tunnelFolders";

const conn = (
  name: string,
  host = "h",
  kind: ConnectionNode["protocol"] = "ssh",
): ConnectionNode => {
  const n = newConnection(kind);
  return { ...n, id: name, name, ssh: { ...n.ssh!, host, username: "root" } };
};
const folder = (name: string, children: TreeNode[]): FolderNode => ({
  kind: "folder",
  id: name,
  name,
  children,
});
const names = (nodes: TreeNode[]): unknown[] =>
  nodes.map((n) => (n.kind === "folder" ? [n.name, names(n.children)] : n.name));

describe("filterTree", () => {
  const tree: TreeNode[] = [
    folder("Produção", [conn("web1"), conn("db1")]),
    folder("prod-db", [conn("x")]),
    folder("prod", []),
    folder("other", [conn("a", "prod.lan"), conn("b"), folder("deep", [conn("PRODUCT")])]),
    conn("c", "c.lan", "rdp"),
    conn("d"),
  ];
  it("keeps folders that match by name whole and filters the others", () => {
    expect(names(filterTree(tree, "  PROD "))).toEqual([
      ["Produção", ["web1", "db1"]],
      ["prod-db", ["x"]],
      ["other", ["a", ["deep", ["PRODUCT"]]]],
    ]);
    expect(filterTree(tree, "  PROD ").every((n) => n.kind !== "folder" || n.expanded)).toBe(true);
  });
  it("matches accents as typed and the kind label", () => {
    expect(names(filterTree(tree, "produç"))).toEqual([["Produção", ["web1", "db1"]]]);
    expect(names(filterTree(tree, "rdp"))).toEqual(["c"]);
    expect(filterTree(tree, "  ")).toBe(tree);
  });
});

describe("sortTree", () => {
  it("puts folders first and compares digits as numbers", () => {
    const sorted = sortTree(
      [conn("server10"), conn("alpha"), folder("zeta", []), conn("server9"), conn("Beta")],
      "pt",
    );
    expect(names(sorted)).toEqual([["zeta", []], "alpha", "Beta", "server9", "server10"]);
  });
});

describe("commandApplies", () => {
  const db = { ...newConnection("db"), id: "db1", name: "db1" };
  db.db = { ...db.db!, engine: "mysql" };
  const nodes: TreeNode[] = [folder("F", [folder("G", [db]), conn("s1")])];
  it.each([
    ["no scope", undefined, true],
    ["engine matches", { engines: ["mysql"] }, true],
    ["engine differs", { engines: ["postgres"] }, false],
    ["ancestor folder", { folderIds: ["F"] }, true],
    ["engine and folder", { engines: ["mysql"], folderIds: ["G"] }, true],
    ["other connection", { connectionIds: ["s1"] }, false],
    ["own id", { connectionIds: ["db1"] }, true],
  ] as const)("%s", (_n, scope, want) => {
    expect(commandApplies({ scope: scope as never }, nodes, db)).toBe(want);
  });
  it("an engine list leaves out terminals", () => {
    expect(commandApplies({ scope: { engines: ["mysql"] } }, nodes, conn("s1"))).toBe(false);
  });
});

describe("tunnel folders", () => {
  const tf = (id: string, parentId: string | null): TunnelFolder => ({
    id,
    name: id.toUpperCase(),
    parentId,
  });
  it("repairs missing parents, cycles and missing folders of tunnels", () => {
    const project = {
      tunnels: [
        { id: "t1", folderId: "gone" },
        { id: "t2", folderId: "a" },
      ],
      tunnelFolders: [tf("a", null), tf("b", "missing"), tf("c", "d"), tf("d", "c"), tf("e", "a")],
    };
    const fixed = repairTunnelFolders(project);
    expect((fixed.tunnelFolders as TunnelFolder[]).map((f) => f.parentId)).toEqual([
      null,
      null,
      null,
      null,
      "a",
    ]);
    expect((fixed.tunnels as Tunnel[]).map((t) => t.folderId)).toEqual([null, "a"]);
    const fine = { tunnels: [], tunnelFolders: [tf("a", null)] };
    expect(repairTunnelFolders(fine)).toBe(fine);
  });
  it("refuses to move a folder into itself or below itself", () => {
    const folders = [tf("a", null), tf("b", "a"), tf("c", "b")];
    expect(canMoveTunnelFolder(folders, "a", "c")).toBe(false);
    expect(canMoveTunnelFolder(folders, "a", "a")).toBe(false);
    expect(canMoveTunnelFolder(folders, "c", "a")).toBe(true);
    expect(canMoveTunnelFolder(folders, "b", null)).toBe(true);
    expect(tunnelFolderPath(folders, "c")).toBe("A / B / C");
  });
  it("duplicates with a free name and the next free port on the same address", () => {
    const base: Tunnel = {
      id: "1",
      name: "web",
      kind: "local",
      sshConnectionId: "s",
      bindHost: "127.0.0.1",
      bindPort: 8080,
      destHost: "x",
      destPort: 80,
      startWithConnection: true,
    };
    const list: Tunnel[] = [
      base,
      { ...base, id: "2", name: "api", bindPort: 8081 },
      { ...base, id: "3", name: "o", bindHost: "0.0.0.0", bindPort: 8082 },
    ];
    const copy = duplicateTunnelRecord(list, base, "n1", "(cópia)");
    expect(copy).toMatchObject({
      id: "n1",
      name: "web (cópia)",
      bindPort: 8082,
      startWithConnection: false,
    });
    const again = duplicateTunnelRecord([...list, copy], base, "n2", "(cópia)");
    expect(again).toMatchObject({ name: "web (cópia) 2", bindPort: 8083 });
    expect(duplicateTunnelRecord([], { ...base, bindPort: 65535 }, "n", "(cópia)").bindPort).toBe(
      65535,
    );
  });
});

describe("scopeSummary", () => {
  const nodes: TreeNode[] = [folder("Prod", [conn("a"), conn("b"), conn("c")])];
  const t = (text: string, values?: Record<string, unknown>) =>
    text.replace(/\{(\w+)\}/g, (_m, k: string) => String(values?.[k]));
  it.each([
    [undefined, "command", "todos os terminais"],
    [undefined, "query", "todas as conexões de banco"],
    [{ engines: ["mysql", "postgres"] }, "query", "MySQL, PostgreSQL"],
    [{ engines: ["mysql"], folderIds: ["Prod"] }, "query", "MySQL · pasta Prod"],
    [
      { folderIds: ["Prod"], connectionIds: ["a", "gone", "c"] },
      "command",
      "pasta Prod, conexão a e mais 2",
    ],
    [{ connectionIds: ["gone"] }, "command", "conexão ?"],
  ] as const)("%j %s", (scope, kind, want) => {
    expect(scopeSummary({ scope: scope as never }, kind, nodes, t)).toBe(want);
  });
});
