// Pure operations on a project's tree of folders and connections. Nothing is changed in
// place: each operation returns new arrays that share the untouched nodes.
import { connectionSummary } from "../connections/summary";
import { protocolInfo } from "../connections/catalogue";
import { isDbEngine, kDbEngines } from "../connections/dbEngines";
import { newId } from "../connections/newId";
import type { ConnectionNode, FolderNode, TreeNode } from "../connections/types";

export const isFolder = (n: unknown): n is FolderNode =>
  !!n && typeof n === "object" && (n as TreeNode).kind === "folder";
export const isConnection = (n: unknown): n is ConnectionNode =>
  !!n && typeof n === "object" && (n as TreeNode).kind === "connection";

const childrenOf = (f: FolderNode): TreeNode[] => (Array.isArray(f.children) ? f.children : []);

/** Depth first, a node before its children. */
export function* walk(nodes: readonly TreeNode[]): Generator<TreeNode> {
  for (const n of nodes) {
    yield n;
    if (isFolder(n)) yield* walk(childrenOf(n));
  }
}

export function findNode(nodes: readonly TreeNode[], id: string): TreeNode | undefined {
  for (const n of walk(nodes)) if (n.id === id) return n;
  return undefined;
}

export function connectionsIn(nodes: readonly TreeNode[]): ConnectionNode[] {
  return [...walk(nodes)].filter(isConnection);
}

/** The folder holding the node; null at the root; undefined when the node is not there. */
export function parentOf(nodes: readonly TreeNode[], id: string): FolderNode | null | undefined {
  if (nodes.some((n) => n.id === id)) return null;
  for (const n of walk(nodes)) {
    if (isFolder(n) && childrenOf(n).some((c) => c.id === id)) return n;
  }
  return undefined;
}

/** The tree with the node of that id replaced by f(node). */
export function mapNode(
  nodes: readonly TreeNode[],
  id: string,
  f: (n: TreeNode) => TreeNode,
): TreeNode[] {
  let changed = false;
  const out = nodes.map((n) => {
    if (n.id === id) {
      changed = true;
      return f(n);
    }
    if (isFolder(n)) {
      const kids = mapNode(childrenOf(n), id, f);
      if (kids !== n.children) {
        changed = true;
        return { ...n, children: kids };
      }
    }
    return n;
  });
  return changed ? out : (nodes as TreeNode[]);
}

/** The tree without the node; `removed` is the node taken out. */
export function takeNode(
  nodes: readonly TreeNode[],
  id: string,
): { nodes: TreeNode[]; removed?: TreeNode } {
  const at = nodes.findIndex((n) => n.id === id);
  if (at >= 0)
    return { nodes: [...nodes.slice(0, at), ...nodes.slice(at + 1)], removed: nodes[at] };
  for (let i = 0; i < nodes.length; i++) {
    const n = nodes[i];
    if (!isFolder(n)) continue;
    const inner = takeNode(childrenOf(n), id);
    if (inner.removed) {
      const copy = [...nodes];
      copy[i] = { ...n, children: inner.nodes };
      return { nodes: copy, removed: inner.removed };
    }
  }
  return { nodes: nodes as TreeNode[] };
}

/** Puts the node into a folder (or the root) before `before` when that is on that level. */
export function insertNode(
  nodes: readonly TreeNode[],
  folderId: string | null,
  node: TreeNode,
  beforeId?: string | null,
): TreeNode[] {
  const place = (level: readonly TreeNode[]) => {
    const at = beforeId ? level.findIndex((n) => n.id === beforeId) : -1;
    return at >= 0 ? [...level.slice(0, at), node, ...level.slice(at)] : [...level, node];
  };
  if (folderId === null) return place(nodes);
  return mapNode(nodes, folderId, (f) =>
    isFolder(f) ? { ...f, expanded: true, children: place(childrenOf(f)) } : f,
  );
}

export function isInside(nodes: readonly TreeNode[], ancestorId: string, id: string): boolean {
  const a = findNode(nodes, ancestorId);
  return !!a && isFolder(a) && findNode(childrenOf(a), id) !== undefined;
}

/** A deep copy with fresh ids; the top copy's name gets the suffix. */
export function copyWithFreshIds(node: TreeNode, suffix?: string): TreeNode {
  const copy = structuredClone(node) as TreeNode;
  const refresh = (n: TreeNode) => {
    n.id = newId();
    if (isFolder(n)) childrenOf(n).forEach(refresh);
  };
  refresh(copy);
  if (suffix) copy.name = `${copy.name} ${suffix}`;
  return copy;
}

// ---- search ------------------------------------------------------------------------------

export function searchText(c: ConnectionNode): string {
  return `${c.name} ${connectionSummary(c)} ${protocolInfo(c.protocol ?? "ssh").label}`.toLowerCase();
}

/**
 * The tree as the filter shows it: matching connections, folders whose name matches with
 * everything in them, other folders only with what matches inside (shown expanded).
 * `text` caches the search text per node so a keystroke does not rebuild the summaries.
 */
export function filterTree(
  nodes: readonly TreeNode[],
  query: string,
  text: (c: ConnectionNode) => string = searchText,
): TreeNode[] {
  const q = query.trim().toLowerCase();
  if (q === "") return nodes as TreeNode[];
  const out: TreeNode[] = [];
  for (const n of nodes) {
    if (isConnection(n)) {
      if (text(n).includes(q)) out.push(n);
    } else if (isFolder(n)) {
      if (
        String(n.name ?? "")
          .toLowerCase()
          .includes(q)
      ) {
        if (childrenOf(n).length > 0) out.push({ ...n, expanded: true });
        continue;
      }
      const kids = filterTree(childrenOf(n), q, text);
      if (kids.length > 0) out.push({ ...n, expanded: true, children: kids });
    }
  }
  return out;
}

// ---- shared commands ---------------------------------------------------------------------

/** Whether a project's shared command or query applies to the connection. */
export function commandApplies(
  item: { scope?: { engines?: string[]; folderIds?: string[]; connectionIds?: string[] } },
  projectNodes: readonly TreeNode[],
  connection: ConnectionNode,
): boolean {
  const scope = item.scope;
  if (!scope) return true;
  if (scope.engines && scope.engines.length > 0) {
    if ((connection.protocol ?? "ssh") !== "db" || !connection.db) return false;
    if (!scope.engines.includes(connection.db.engine)) return false;
  }
  const folders = scope.folderIds ?? [];
  const conns = scope.connectionIds ?? [];
  if (folders.length === 0 && conns.length === 0) return true;
  if (conns.includes(connection.id)) return true;
  let parent = parentOf(projectNodes, connection.id);
  for (let guard = 0; parent && guard < 100; guard++) {
    if (folders.includes(parent.id)) return true;
    parent = parentOf(projectNodes, parent.id);
  }
  return false;
}

/**
 * The scope of a shared item in words. `t` translates a text with named values (the
 * caller's translateUi), so this stays a pure function.
 */
export function scopeSummary(
  item: { scope?: { engines?: string[]; folderIds?: string[]; connectionIds?: string[] } },
  kind: "command" | "query",
  projectNodes: readonly TreeNode[],
  t: (text: string, values?: Record<string, unknown>) => string,
): string {
  const scope = item.scope;
  const engines = scope?.engines ?? [];
  const folders = scope?.folderIds ?? [];
  const conns = scope?.connectionIds ?? [];
  if (engines.length === 0 && folders.length === 0 && conns.length === 0) {
    return kind === "query" ? t("todas as conexões de banco") : t("todos os terminais");
  }
  const nameOf = (id: string) => {
    const n = findNode(projectNodes, id);
    return n ? String(n.name) : "?";
  };
  const places = [
    ...folders.map((id) => t("pasta {nome}", { nome: nameOf(id) })),
    ...conns.map((id) => t("conexão {nome}", { nome: nameOf(id) })),
  ];
  const shownPlaces =
    places.length > 2
      ? `${places.slice(0, 2).join(", ")} ${t("e mais {n}", { n: places.length - 2 })}`
      : places.join(", ");
  const engineText = engines.map((e) => (isDbEngine(e) ? kDbEngines[e].label : e)).join(", ");
  return [engineText, shownPlaces].filter((x) => x !== "").join(" · ");
}
