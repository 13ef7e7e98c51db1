// How a folder listing is shown: hidden entries, the order by column with folders first,
// sizes, icons and the status line.
import type { Lang } from "../i18n/language";
import { formatNumber } from "../i18n/numbers";
import type { RemoteEntry } from "../ipc/files";

export type SortColumn = "name" | "size" | "modified";
export interface SortOrder {
  column: SortColumn;
  descending: boolean;
}
export const kFirstOrder: SortOrder = { column: "name", descending: false };

// Digit runs as numbers, case and accents ignored.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export const compareNames = (a: string, b: string) => collator.compare(a, b);

/** The order the browser shows: folders always first, then the column, name as the tie-break. */
export function sortEntries(entries: readonly RemoteEntry[], order: SortOrder): RemoteEntry[] {
  const sign = order.descending ? -1 : 1;
  const byColumn = (a: RemoteEntry, b: RemoteEntry) => {
    switch (order.column) {
      case "size":
        return a.size - b.size;
      case "modified":
        return (a.modified ?? 0) - (b.modified ?? 0);
      default:
        return compareNames(a.name, b.name);
    }
  };
  return [...entries].sort((a, b) => {
    if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
    return sign * byColumn(a, b) || compareNames(a.name, b.name);
  });
}

/** A click on a column header: the same column again reverses, another starts ascending. */
export function nextOrder(current: SortOrder, column: SortColumn): SortOrder {
  return current.column === column
    ? { column, descending: !current.descending }
    : { column, descending: false };
}

export function visibleEntries(entries: readonly RemoteEntry[], showHidden: boolean) {
  return showHidden ? [...entries] : entries.filter((e) => !e.name.startsWith("."));
}

/** Size of a file in KB: 0 when empty, else rounded and at least 1. */
export function sizeKb(bytes: number): number {
  if (bytes <= 0) return 0;
  return Math.max(1, Math.round(bytes / 1024));
}

const kSizeUnits = ["B", "KB", "MB", "GB", "TB"];

/** The size cell's tooltip: the size in the largest fitting unit and in bytes ("50 MB ·
 *  52,428,800 B"); the column itself stays in KB. */
export function sizeTooltip(bytes: number, lang?: Lang): string {
  const exact = `${formatNumber(Math.max(0, bytes), { maximumFractionDigits: 0 }, lang)} B`;
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < kSizeUnits.length - 1) {
    value /= 1024;
    unit++;
  }
  if (unit === 0) return exact;
  const digits = value >= 100 ? 0 : value >= 10 ? 1 : 2;
  const short = formatNumber(value, { maximumFractionDigits: digits }, lang);
  return `${short} ${kSizeUnits[unit]} · ${exact}`;
}

export type EntryIcon =
  "folder-link" | "link" | "folder" | "archive" | "code" | "image" | "text" | "file";

const kByExtension: ReadonlyArray<[EntryIcon, string]> = [
  ["archive", "zip tar gz tgz bz2 xz 7z rar zst deb rpm"],
  [
    "code",
    "js ts tsx jsx py sh bash rs go c h cpp java json yml yaml xml html htm css php rb sql toml",
  ],
  ["image", "png jpg jpeg gif svg bmp webp ico"],
  ["text", "txt md log csv conf cfg ini env"],
];
const kIconOf = new Map<string, EntryIcon>(
  kByExtension.flatMap(([icon, list]) => list.split(" ").map((ext) => [ext, icon] as const)),
);

export function entryIcon(e: Pick<RemoteEntry, "name" | "kind" | "isDir">): EntryIcon {
  if (e.kind === "symlink") return e.isDir ? "folder-link" : "link";
  if (e.isDir) return "folder";
  const dot = e.name.lastIndexOf(".");
  const ext = dot >= 0 ? e.name.slice(dot + 1).toLowerCase() : "";
  return kIconOf.get(ext) ?? "file";
}
