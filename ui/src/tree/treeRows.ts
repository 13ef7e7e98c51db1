// The side bar's tree as one list of rows, in the order they are drawn: each project, then its
// folders and connections depth first as far as they are expanded (or, while filtering, what
// the filter keeps, every folder open). Only the rows in sight are drawn from it, so a key in
// the filter costs a walk over the search texts, not a render of every match.
import type { ConnectionNode, FolderNode, TreeNode } from "../connections/types";
import type { Lang } from "../i18n/language";
import { isConnection, isFolder } from "../workspace/tree";
import { compareNodes } from "../workspace/treeOrder";

export interface ProjectLike {
  id: string;
  name: string;
  expanded?: boolean;
  nodes: unknown[];
}

export type TreeRow<P extends ProjectLike = ProjectLike> =
  | { kind: "project"; key: string; project: P; expanded: boolean }
  | {
      kind: "node";
      key: string;
      project: P;
      node: TreeNode;
      depth: number;
      expanded: boolean;
      /** The folder holding the node; null at the project's root. */
      parent: string | null;
    };

export interface RowOptions {
  filter: string;
  manual: boolean;
  lang: Lang;
  /** The node's search text (cached by the caller: nodes are never changed in place). */
  text(c: ConnectionNode): string;
}

// A level's alphabetical view, kept while the level is the same array: a folder opened or a
// connection edited elsewhere leaves the other levels' views as they were.
const sortedLevels = new Map<Lang, WeakMap<readonly TreeNode[], TreeNode[]>>();
const comparers = new Map<Lang, ReturnType<typeof compareNodes>>();

function sortedLevel(level: readonly TreeNode[], lang: Lang): TreeNode[] {
  let views = sortedLevels.get(lang);
  if (!views) sortedLevels.set(lang, (views = new WeakMap()));
  let view = views.get(level);
  if (!view) {
    let compare = comparers.get(lang);
    if (!compare) comparers.set(lang, (compare = compareNodes(lang)));
    view = [...level].sort(compare);
    views.set(level, view);
  }
  return view;
}

const childrenOf = (f: FolderNode): TreeNode[] => (Array.isArray(f.children) ? f.children : []);

/** The rows drawn for the projects with that filter and order. */
export function treeRows<P extends ProjectLike>(
  projects: readonly P[],
  options: RowOptions,
): TreeRow<P>[] {
  const q = options.filter.trim().toLowerCase();
  const level = (nodes: readonly TreeNode[]) =>
    options.manual ? nodes : sortedLevel(nodes, options.lang);
  const out: TreeRow<P>[] = [];

  // Everything under a level as stored, folders as far as they are open (or all while filtering).
  const all = (project: P, nodes: readonly TreeNode[], depth: number, parent: string | null) => {
    for (const n of level(nodes)) {
      const folder = isFolder(n);
      const expanded = folder && (q !== "" || n.expanded === true);
      out.push({ kind: "node", key: n.id, project, node: n, depth, expanded, parent });
      if (folder && expanded) all(project, childrenOf(n), depth + 1, n.id);
    }
  };
  // What the filter keeps of a level; answers whether it kept anything.
  const kept = (project: P, nodes: readonly TreeNode[], depth: number, parent: string | null) => {
    const start = out.length;
    for (const n of level(nodes)) {
      if (isConnection(n)) {
        if (options.text(n).includes(q))
          out.push({ kind: "node", key: n.id, project, node: n, depth, expanded: false, parent });
      } else if (isFolder(n)) {
        const at = out.length;
        const row = { kind: "node" as const, key: n.id, project, node: n, depth, expanded: true };
        out.push({ ...row, parent });
        if (
          String(n.name ?? "")
            .toLowerCase()
            .includes(q)
        ) {
          if (childrenOf(n).length > 0) all(project, childrenOf(n), depth + 1, n.id);
          else out.length = at;
        } else if (!kept(project, childrenOf(n), depth + 1, n.id)) out.length = at;
      }
    }
    return out.length > start;
  };

  for (const project of projects) {
    const nodes = (Array.isArray(project.nodes) ? project.nodes : []) as TreeNode[];
    if (q === "") {
      const expanded = project.expanded !== false;
      out.push({ kind: "project", key: `p:${project.id}`, project, expanded });
      if (expanded) all(project, nodes, 1, null);
      continue;
    }
    const at = out.length;
    out.push({ kind: "project", key: `p:${project.id}`, project, expanded: true });
    if (!kept(project, nodes, 1, null)) out.length = at;
  }
  return out;
}
