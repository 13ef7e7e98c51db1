import { describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode, TreeNode } from "../connections/types";
import { filterTree, isFolder, searchText } from "../workspace/tree";
import { sortTree } from "../workspace/treeOrder";
import { type ProjectLike, treeRows } from "./treeRows";

const ssh = (id: string, name: string, host: string): ConnectionNode => {
  const n = newConnection("ssh");
  return { ...n, id, name, ssh: { ...n.ssh!, host, username: "root" } };
};
const folder = (id: string, name: string, children: TreeNode[], expanded = false): TreeNode => ({
  kind: "folder",
  id,
  name,
  expanded,
  children,
});

const projects: ProjectLike[] = [
  {
    id: "p1",
    name: "Alpha",
    nodes: [
      ssh("a10", "server10", "a.lan"),
      folder("fz", "zeta", [ssh("db", "db", "prod.lan"), folder("fe", "empty", [])], true),
      ssh("a9", "server9", "b.lan"),
      folder("fp", "Produção", [
        ssh("w", "web", "w.lan"),
        folder("fin", "inner", [ssh("x", "x", "x")]),
      ]),
      folder("fprod", "prod", []),
    ],
  },
  { id: "p2", name: "Beta", expanded: false, nodes: [ssh("o", "other", "prod.example")] },
  { id: "p3", name: "Gamma", nodes: [ssh("g", "gamma", "g.lan")] },
];

// The rows as the tree drew them before: the filtered tree, sorted, each level nested, every
// folder open while filtering.
function reference(query: string, manual: boolean): string[] {
  const filtering = query.trim() !== "";
  const out: string[] = [];
  const nodes = (list: TreeNode[], depth: number) => {
    for (const n of list) {
      const open = isFolder(n) && (filtering || n.expanded === true);
      out.push(`${"  ".repeat(depth)}${n.name}${isFolder(n) ? (open ? " v" : " >") : ""}`);
      if (isFolder(n) && open) nodes(n.children, depth + 1);
    }
  };
  for (const p of projects) {
    let list = p.nodes as TreeNode[];
    if (filtering) list = filterTree(list, query, searchText);
    if (!manual) list = sortTree(list, "pt");
    if (filtering && list.length === 0) continue;
    const open = filtering || p.expanded !== false;
    out.push(`${p.name}${open ? " v" : " >"}`);
    if (open) nodes(list, 1);
  }
  return out;
}

function shown(query: string, manual: boolean): string[] {
  return treeRows(projects, { filter: query, manual, lang: "pt", text: searchText }).map((r) =>
    r.kind === "project"
      ? `${r.project.name}${r.expanded ? " v" : " >"}`
      : `${"  ".repeat(r.depth)}${r.node.name}${isFolder(r.node) ? (r.expanded ? " v" : " >") : ""}`,
  );
}

describe("treeRows", () => {
  // (filter, manual order)
  const cases: Array<[string, boolean]> = [
    ["", false],
    ["", true],
    [" PROD ", false],
    ["prod", true],
    ["server", false],
    ["ssh", false],
    ["inner", false],
    ["x", true],
    ["nothing-matches", false],
  ];
  it.each(cases)("draws what the nested tree drew for filter %j (manual %s)", (query, manual) => {
    expect(shown(query, manual)).toEqual(reference(query, manual));
  });

  it("sorts folders first and digits as numbers, and says which folder holds each row", () => {
    const rows = treeRows(projects, { filter: "", manual: false, lang: "pt", text: searchText });
    expect(
      rows.slice(0, 7).map((r) => (r.kind === "node" ? [r.node.id, r.parent] : r.key)),
    ).toEqual([
      "p:p1",
      ["fprod", null],
      ["fp", null],
      ["fz", null],
      ["fe", "fz"],
      ["db", "fz"],
      ["a9", null],
    ]);
  });

  it("keeps a level's sorted view while the level is the same array, and sorts a new one", () => {
    const text = (c: ConnectionNode) => searchText(c);
    const once = treeRows(projects, { filter: "", manual: false, lang: "pt", text });
    const again = treeRows(projects, { filter: "", manual: false, lang: "pt", text });
    expect(again.map((r) => r.key)).toEqual(once.map((r) => r.key));
    const renamed = [{ ...projects[2]!, nodes: [ssh("g", "gamma", "g"), ssh("a", "alpha", "a")] }];
    expect(
      treeRows(renamed, { filter: "", manual: false, lang: "pt", text }).map((r) => r.key),
    ).toEqual(["p:p3", "a", "g"]);
  });
});
