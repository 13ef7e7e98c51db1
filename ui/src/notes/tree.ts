// The notes tree: normalisation of a loaded document and pure operations on the node list.
import { normalizeBoard } from "../boards/boardOps";
import { imageRefs } from "./markdown/parse";
import type { NoteNode, NotesDoc } from "./types";

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function normalizeNode(raw: unknown, now: number): NoteNode | null {
  if (!isRecord(raw) || typeof raw.id !== "string") return null;
  if (raw.kind !== "page" && raw.kind !== "board") return null;
  const node = { ...raw } as NoteNode;
  node.title = typeof raw.title === "string" ? raw.title : "";
  if (typeof raw.content === "string") node.content = raw.content;
  else if (raw.kind === "page") node.content = "";
  else delete node.content;
  if (raw.kind === "board") {
    delete node.archive;
    delete node.autoArchiveDays;
    Object.assign(node, normalizeBoard(raw, now));
  }
  node.expanded = raw.expanded === true;
  node.updatedAt = typeof raw.updatedAt === "number" ? raw.updatedAt : 0;
  node.children = normalizeNodes(raw.children, now);
  return node;
}

function normalizeNodes(raw: unknown, now: number): NoteNode[] {
  if (!Array.isArray(raw)) return [];
  const out: NoteNode[] = [];
  for (const r of raw) {
    const n = normalizeNode(r, now);
    if (n) out.push(n);
  }
  return out;
}

/** Every text a note keeps Markdown in: page contents, card and archived card descriptions. */
function* markdownTexts(nodes: readonly NoteNode[]): Generator<string> {
  for (const n of nodes) {
    if (typeof n.content === "string") yield n.content;
    for (const col of n.columns ?? []) {
      for (const card of col.cards)
        if (typeof card.description === "string") yield card.description;
    }
    for (const card of n.archive ?? [])
      if (typeof card.description === "string") yield card.description;
    yield* markdownTexts(n.children);
  }
}

/** Images no text references any more are left out. */
export function dropUnusedImages(doc: NotesDoc): NotesDoc {
  if (!doc.images) return doc;
  const used = new Set<string>();
  for (const t of markdownTexts(doc.nodes)) for (const id of imageRefs(t)) used.add(id);
  const kept = Object.fromEntries(Object.entries(doc.images).filter(([id]) => used.has(id)));
  const out: NotesDoc = { version: 1, nodes: doc.nodes };
  if (Object.keys(kept).length) out.images = kept;
  return out;
}

export function normalizeNotes(loaded: unknown, now: number): NotesDoc {
  const raw = isRecord(loaded) ? loaded : {};
  const doc: NotesDoc = { version: 1, nodes: normalizeNodes(raw.nodes, now) };
  if (isRecord(raw.images)) {
    const images = Object.fromEntries(
      Object.entries(raw.images).filter(
        (e): e is [string, string] => typeof e[1] === "string" && e[1].startsWith("data:image/"),
      ),
    );
    if (Object.keys(images).length) doc.images = images;
  }
  return doc;
}

// ---- tree operations ---------------------------------------------------------------------

export function findNote(nodes: readonly NoteNode[], id: string): NoteNode | null {
  for (const n of nodes) {
    if (n.id === id) return n;
    const inner = findNote(n.children, id);
    if (inner) return inner;
  }
  return null;
}

/** Whether `id` is `root` itself or lies inside it. */
export function isWithin(root: NoteNode, id: string): boolean {
  return root.id === id || findNote(root.children, id) !== null;
}

export function mapNote(
  nodes: readonly NoteNode[],
  id: string,
  change: (n: NoteNode) => NoteNode,
): NoteNode[] {
  let hit = false;
  const out = nodes.map((n) => {
    if (hit) return n;
    if (n.id === id) {
      hit = true;
      return change(n);
    }
    const children = mapNote(n.children, id, change);
    if (children !== n.children) {
      hit = true;
      return { ...n, children };
    }
    return n;
  });
  return hit ? out : (nodes as NoteNode[]);
}

/** The list without the note; `taken` receives it. */
export function removeNote(
  nodes: readonly NoteNode[],
  id: string,
  taken?: { node?: NoteNode },
): NoteNode[] {
  const at = nodes.findIndex((n) => n.id === id);
  if (at >= 0) {
    if (taken) taken.node = nodes[at];
    return [...nodes.slice(0, at), ...nodes.slice(at + 1)];
  }
  let changed = false;
  const out = nodes.map((n) => {
    if (changed) return n;
    const children = removeNote(n.children, id, taken);
    if (children === n.children) return n;
    changed = true;
    return { ...n, children };
  });
  return changed ? out : (nodes as NoteNode[]);
}

/** Appends at the root (parent null) or to the parent's children, the parent expanded. */
export function appendNote(nodes: readonly NoteNode[], parentId: string | null, node: NoteNode) {
  if (parentId === null) return [...nodes, node];
  return mapNote(nodes, parentId, (p) => ({
    ...p,
    expanded: true,
    children: [...p.children, node],
  }));
}

export function moveNote(nodes: NoteNode[], id: string, parentId: string | null): NoteNode[] {
  const node = findNote(nodes, id);
  if (!node) return nodes;
  if (parentId !== null && (isWithin(node, parentId) || !findNote(nodes, parentId))) return nodes;
  return appendNote(removeNote(nodes, id), parentId, node);
}

export type DropPlace = "before" | "after" | "inside";

export function moveNoteTo(
  nodes: NoteNode[],
  id: string,
  targetId: string,
  place: DropPlace,
): NoteNode[] {
  if (place === "inside") return moveNote(nodes, id, targetId);
  const node = findNote(nodes, id);
  if (!node || isWithin(node, targetId) || !findNote(nodes, targetId)) return nodes;
  const rest = removeNote(nodes, id);
  const insert = (list: NoteNode[]): NoteNode[] | null => {
    const at = list.findIndex((n) => n.id === targetId);
    if (at >= 0) {
      const out = [...list];
      out.splice(place === "before" ? at : at + 1, 0, node);
      return out;
    }
    for (let i = 0; i < list.length; i++) {
      const inner = insert(list[i]!.children);
      if (inner) {
        const out = [...list];
        out[i] = { ...list[i]!, children: inner };
        return out;
      }
    }
    return null;
  };
  return insert(rest) ?? nodes;
}

export function shiftNote(nodes: NoteNode[], id: string, by: -1 | 1): NoteNode[] {
  const at = nodes.findIndex((n) => n.id === id);
  if (at >= 0) {
    const j = at + by;
    if (j < 0 || j >= nodes.length) return nodes;
    const out = [...nodes];
    [out[at], out[j]] = [out[j]!, out[at]!];
    return out;
  }
  let changed = false;
  const out = nodes.map((n) => {
    if (changed) return n;
    const children = shiftNote(n.children, id, by);
    if (children === n.children) return n;
    changed = true;
    return { ...n, children };
  });
  return changed ? out : nodes;
}

/** The search view of the tree: matching notes and those with matching descendants, expanded. */
export function filterNotes(nodes: readonly NoteNode[], query: string): NoteNode[] {
  const q = query.trim().toLowerCase();
  if (!q) return nodes as NoteNode[];
  const has = (s: string | undefined) => typeof s === "string" && s.toLowerCase().includes(q);
  const matches = (n: NoteNode) =>
    has(n.title) ||
    has(n.content) ||
    (n.columns ?? []).some(
      (c) => has(c.title) || c.cards.some((k) => has(k.title) || has(k.description)),
    );
  const walk = (list: readonly NoteNode[]): NoteNode[] => {
    const out: NoteNode[] = [];
    for (const n of list) {
      const children = walk(n.children);
      if (children.length || matches(n)) out.push({ ...n, expanded: true, children });
    }
    return out;
  };
  return walk(nodes);
}
