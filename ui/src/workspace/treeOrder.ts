// The alphabetical view of a tree level: folders first, then by name as the interface
// language collates it, digits as numbers, case and accents ignored.
import type { Lang } from "../i18n/language";
import { locale } from "../i18n/language";

export interface TreeNodeLike {
  kind?: unknown;
  name?: unknown;
  children?: unknown;
}

export function compareNodes(lang: Lang): (a: TreeNodeLike, b: TreeNodeLike) => number {
  const collator = new Intl.Collator(locale(lang), { numeric: true, sensitivity: "base" });
  return (a, b) => {
    const fa = a.kind === "folder" ? 0 : 1;
    const fb = b.kind === "folder" ? 0 : 1;
    if (fa !== fb) return fa - fb;
    return collator.compare(String(a.name ?? ""), String(b.name ?? ""));
  };
}

/** A copy of the level and of every folder below it in the alphabetical order. */
export function sortTree<T extends TreeNodeLike>(nodes: readonly T[], lang: Lang): T[] {
  const compare = compareNodes(lang);
  return [...nodes]
    .sort(compare)
    .map((n) =>
      n.kind === "folder" && Array.isArray(n.children)
        ? { ...n, children: sortTree(n.children as T[], lang) }
        : n,
    );
}
