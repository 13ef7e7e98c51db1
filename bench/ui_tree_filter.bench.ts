// Filtering a tree of 5,000 connections, as one keystroke in the side bar does: the list of
// rows the tree draws from (levels sorted once, the search texts cached per node), the nested
// filter and sort with cached search texts, and with every search text rebuilt on each keystroke
// (the baseline). The aim is at most 30 ms per keystroke.
// Run: cd ui && npx vitest bench --run --dir ../bench
import { bench, describe } from "vitest";
import { newConnection } from "../ui/src/connections/defaults";
import type { ConnectionNode, TreeNode } from "../ui/src/connections/types";
import { cachedSearchText } from "../ui/src/tree/ConnectionsSidebar";
import { filterTree, searchText } from "../ui/src/workspace/tree";
import { sortTree } from "../ui/src/workspace/treeOrder";
import { treeRows } from "../ui/src/tree/treeRows";

const kinds = ["ssh", "rdp", "db", "web", "telnet"] as const;

function makeTree(total: number): TreeNode[] {
  const folders: TreeNode[] = [];
  let made = 0;
  for (let f = 0; made < total; f++) {
    const children: TreeNode[] = [];
    for (let i = 0; i < 50 && made < total; i++, made++) {
      const kind = kinds[made % kinds.length] as (typeof kinds)[number];
      const n = newConnection(kind) as ConnectionNode & Record<string, unknown>;
      n.name = `server${made}`;
      const part = (kind === "web" ? n.web : n[kind]) as Record<
        string,
        unknown
      >;
      if (kind === "web") part.url = `http://panel${made}.lan`;
      else {
        part.host = `10.${f % 250}.${i}.${made % 250}`;
        part.username = `user${made % 37}`;
      }
      children.push(n);
    }
    folders.push({ kind: "folder", id: `f${f}`, name: `site ${f}`, children });
  }
  return folders;
}

const tree = makeTree(5000);
const queries = [
  "s",
  "se",
  "ser",
  "serv",
  "server4",
  "10.3",
  "user1",
  "rdp",
  "panel49",
];
let q = 0;
const next = () => queries[q++ % queries.length] as string;

const projects = [{ id: "p", name: "P", nodes: tree }];

describe("filter 5,000 connections per keystroke", () => {
  bench(
    "rows of the tree's list (the tree)",
    () => {
      treeRows(projects, {
        filter: next(),
        manual: false,
        lang: "pt",
        text: cachedSearchText,
      });
    },
    { time: 1500 },
  );
  bench(
    "nested filter and sort, cached search texts",
    () => {
      sortTree(filterTree(tree, next(), cachedSearchText), "pt");
    },
    { time: 1500 },
  );
  bench(
    "search texts rebuilt each keystroke (baseline)",
    () => {
      sortTree(filterTree(tree, next(), searchText), "pt");
    },
    { time: 1500 },
  );
});
