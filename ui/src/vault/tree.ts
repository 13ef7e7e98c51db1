// The vault's folder tree, its search and filters, and the drop rules of its drag and drop.
import { type Lang, locale } from "../i18n/language";
import type { ItemSummary } from "../ipc/vaultItems";

export interface VaultNode {
  /** The folder path; empty for the root. */
  path: string;
  /** The last path segment. */
  name: string;
  folders: VaultNode[];
  items: ItemSummary[];
}

export function parentOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

export function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function buildVaultTree(
  folders: readonly string[],
  items: readonly ItemSummary[],
  lang: Lang,
): VaultNode {
  const root: VaultNode = { path: "", name: "", folders: [], items: [] };
  const nodes = new Map<string, VaultNode>([["", root]]);
  const nodeFor = (path: string): VaultNode => {
    const found = nodes.get(path);
    if (found) return found;
    const parent = nodeFor(parentOf(path));
    const node: VaultNode = { path, name: lastSegment(path), folders: [], items: [] };
    nodes.set(path, node);
    parent.folders.push(node);
    return node;
  };
  for (const f of folders) if (f) nodeFor(f);
  for (const item of items) nodeFor(item.folder ?? "").items.push(item);

  const collator = new Intl.Collator(locale(lang));
  const sort = (node: VaultNode) => {
    node.folders.sort((a, b) => collator.compare(a.name, b.name));
    node.items.sort(
      (a, b) => Number(b.favorite) - Number(a.favorite) || collator.compare(a.title, b.title),
    );
    node.folders.forEach(sort);
  };
  sort(root);
  return root;
}

/** Items in the node and every folder below it. */
export function subtreeCount(node: VaultNode): number {
  return node.folders.reduce((n, f) => n + subtreeCount(f), node.items.length);
}

export interface VaultFilter {
  search: string;
  onlyTotp: boolean;
  onlyFavorites: boolean;
}

export function isFiltering(f: VaultFilter): boolean {
  return f.search.trim() !== "" || f.onlyTotp || f.onlyFavorites;
}

// An item's searched fields in lower case, made once per item: summaries are never changed
// in place, so a key in the search does not lower every item's texts again.
const searchedFields = new WeakMap<ItemSummary, string[]>();
function searchedOf(item: ItemSummary): string[] {
  let fields = searchedFields.get(item);
  if (!fields) {
    fields = [item.title, item.username, item.url, item.folder]
      .filter((text): text is string => typeof text === "string")
      .map((text) => text.toLowerCase());
    searchedFields.set(item, fields);
  }
  return fields;
}

/** Title, user name, address and folder are searched; notes never are. */
export function itemPasses(
  item: ItemSummary,
  f: VaultFilter,
  query = f.search.trim().toLowerCase(),
): boolean {
  if (f.onlyTotp && !item.hasTotp) return false;
  if (f.onlyFavorites && !item.favorite) return false;
  return query === "" || searchedOf(item).some((text) => text.includes(query));
}

/**
 * The tree to draw: while filtering, only the passing items (so folders without a match
 * below them do not appear); otherwise every folder and item.
 */
export function visibleTree(
  folders: readonly string[],
  items: readonly ItemSummary[],
  f: VaultFilter,
  lang: Lang,
): VaultNode {
  if (!isFiltering(f)) return buildVaultTree(folders, items, lang);
  return buildVaultTree(
    [],
    items.filter((i) => itemPasses(i, f)),
    lang,
  );
}

/** What a drag carries. */
export type DragPayload =
  { kind: "item"; id: string; folder: string } | { kind: "folder"; path: string };

/** Whether dropping `payload` on the folder `target` ("" = root) would do anything sound. */
export function dropAllowed(payload: DragPayload, target: string): boolean {
  if (payload.kind === "item") return target !== payload.folder;
  const p = payload.path;
  if (target === p || target.startsWith(`${p}/`)) return false;
  return target !== parentOf(p);
}

/** Where a dropped folder goes: the target and its name, or its name alone at the root. */
export function droppedFolderPath(path: string, target: string): string {
  const name = lastSegment(path);
  return target ? `${target}/${name}` : name;
}

/** A code shown with a space in its middle: 123 456, 123 4567, 1234 5678. */
export function spacedCode(code: string): string {
  const half = Math.floor(code.length / 2);
  return `${code.slice(0, half)} ${code.slice(half)}`;
}

/** The address as the opener gets it: as typed when it has a scheme, else with https://. */
export function openableUrl(url: string): string {
  return /^[A-Za-z]+:\/\//.test(url) ? url : `https://${url}`;
}
