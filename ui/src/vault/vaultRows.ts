// The vault's tree as one list of rows, in the order they are drawn: folders depth first as far
// as they are open, each folder's items after its subfolders, then the root's items. While
// filtering, only the passing items and the folders above them, every folder open. Only the
// rows in sight are drawn from it, so a key in the search costs a walk, not a render of all.
import type { ItemSummary } from "../ipc/vaultItems";
import { type VaultFilter, type VaultNode, isFiltering, itemPasses, subtreeCount } from "./tree";

export type VaultRow =
  | { kind: "folder"; key: string; node: VaultNode; depth: number; open: boolean; count: number }
  | { kind: "item"; key: string; item: ItemSummary; depth: number };

/** The rows drawn for the whole (sorted) tree with that filter and those folders closed. */
export function vaultRows(
  tree: VaultNode,
  filter: VaultFilter,
  collapsed: ReadonlySet<string>,
): VaultRow[] {
  const out: VaultRow[] = [];
  if (!isFiltering(filter)) {
    const all = (node: VaultNode, depth: number) => {
      for (const f of node.folders) {
        const open = !collapsed.has(f.path);
        out.push({
          kind: "folder",
          key: `f:${f.path}`,
          node: f,
          depth,
          open,
          count: subtreeCount(f),
        });
        if (open) all(f, depth + 1);
      }
      for (const item of node.items) out.push({ kind: "item", key: item.id, item, depth });
    };
    all(tree, 0);
    return out;
  }
  const q = filter.search.trim().toLowerCase();
  // What the filter keeps of a folder; answers how many items it kept.
  const kept = (node: VaultNode, depth: number): number => {
    let count = 0;
    for (const f of node.folders) {
      const at = out.length;
      const row = {
        kind: "folder" as const,
        key: `f:${f.path}`,
        node: f,
        depth,
        open: true,
        count: 0,
      };
      out.push(row);
      const n = kept(f, depth + 1);
      if (n === 0) out.length = at;
      else row.count = n;
      count += n;
    }
    for (const item of node.items) {
      if (!itemPasses(item, filter, q)) continue;
      out.push({ kind: "item", key: item.id, item, depth });
      count++;
    }
    return count;
  };
  kept(tree, 0);
  return out;
}
