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

// A collator call per comparison is most of the cost of ordering a huge folder. A name of
// printable ASCII gets a key once instead, compared as plain text: each character by its place
// in the collator's own order of those characters, each digit run by its value (length without
// leading zeros, then digits). Other names go to the collator. Only for languages whose order
// joins no ASCII letters (as "ch" in Czech); elsewhere every name goes to the collator.
const kPlainLatin = new Set(["en", "pt", "es", "fr", "de", "it", "nl", "und"]);
const kLongestDigitRun = 200;

const asciiPlaces = ((): Uint8Array | null => {
  if (!kPlainLatin.has(collator.resolvedOptions().locale.split("-")[0] ?? "")) return null;
  const chars = Array.from({ length: 95 }, (_, i) => String.fromCharCode(0x20 + i));
  const sorted = [...chars].sort(compareNames);
  const places = new Uint8Array(128);
  let place = 0;
  sorted.forEach((c, k) => {
    if (k > 0 && compareNames(sorted[k - 1] as string, c) !== 0) place = k;
    places[c.charCodeAt(0)] = place + 1;
  });
  // The digits stand together, in order: a digit run takes the place of "0".
  for (let d = 1; d <= 9; d++) if (places[0x30 + d] !== (places[0x30] as number) + d) return null;
  return places;
})();

const isDigit = (c: number) => c >= 0x30 && c <= 0x39;

function nameKey(name: string, places: Uint8Array): string | undefined {
  const parts: string[] = [];
  for (let i = 0; i < name.length;) {
    const c = name.charCodeAt(i);
    if (isDigit(c)) {
      let end = i;
      while (end < name.length && isDigit(name.charCodeAt(end))) end++;
      let from = i;
      while (from < end - 1 && name.charCodeAt(from) === 0x30) from++;
      if (end - from > kLongestDigitRun) return undefined;
      parts.push(
        String.fromCharCode(places[0x30] as number, 0x100 + end - from),
        name.slice(from, end),
      );
      i = end;
    } else {
      if (c < 0x20 || c > 0x7e) return undefined;
      parts.push(String.fromCharCode(places[c] as number));
      i++;
    }
  }
  return parts.join("");
}

/** The collator's order of `names`, as a function of two indexes. */
function nameOrder(names: readonly string[]): (a: number, b: number) => number {
  const places = asciiPlaces;
  if (!places) return (a, b) => compareNames(names[a] as string, names[b] as string);
  const keys = names.map((n) => nameKey(n, places));
  return (a, b) => {
    const ka = keys[a];
    const kb = keys[b];
    if (ka === undefined || kb === undefined)
      return compareNames(names[a] as string, names[b] as string);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
  };
}

/** A listing with each entry's place in name order, worked out once: sorting it again by
 *  another column or the other way compares numbers, not names. */
export interface RankedListing {
  entries: readonly RemoteEntry[];
  /** By index in `entries`; names the collator holds equal share a rank. */
  nameRank: Int32Array;
}

export function rankNames(entries: readonly RemoteEntry[]): RankedListing {
  const n = entries.length;
  const compare = nameOrder(entries.map((e) => e.name));
  const byName = Array.from({ length: n }, (_, i) => i).sort(compare);
  const nameRank = new Int32Array(n);
  let rank = 0;
  for (let k = 0; k < n; k++) {
    const i = byName[k] as number;
    if (k > 0 && compare(byName[k - 1] as number, i) !== 0) rank = k;
    nameRank[i] = rank;
  }
  return { entries, nameRank };
}

/** The order the browser shows: folders always first, then the column, name as the tie-break. */
export function sortRanked({ entries, nameRank }: RankedListing, order: SortOrder): RemoteEntry[] {
  const n = entries.length;
  const sign = order.descending ? -1 : 1;
  const column = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const e = entries[i] as RemoteEntry;
    column[i] =
      order.column === "size"
        ? e.size
        : order.column === "modified"
          ? (e.modified ?? 0)
          : (nameRank[i] as number);
  }
  const dir = Uint8Array.from(entries, (e) => (e.isDir ? 0 : 1));
  const at = Array.from({ length: n }, (_, i) => i).sort(
    (a, b) =>
      (dir[a] as number) - (dir[b] as number) ||
      sign * ((column[a] as number) - (column[b] as number)) ||
      (nameRank[a] as number) - (nameRank[b] as number),
  );
  return at.map((i) => entries[i] as RemoteEntry);
}

export const sortEntries = (entries: readonly RemoteEntry[], order: SortOrder): RemoteEntry[] =>
  sortRanked(rankNames(entries), order);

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

/** The size column's text: bytes below 1 KB ("0 B", "312 B"), whole KB from there on. */
export function sizeCell(bytes: number, lang?: Lang): string {
  if (bytes < 1024) return `${formatNumber(Math.max(0, bytes), undefined, lang)} B`;
  return `${formatNumber(sizeKb(bytes), undefined, lang)} KB`;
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
