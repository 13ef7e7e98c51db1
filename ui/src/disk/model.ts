// The disk usage view's rules without the screen: rows as the back end sends them, how the
// loaded rows become the visible table, sorting, shares, sizes and full paths.
import { kShortRunMs } from "../i18n/numbers";
import { translateUi } from "../i18n/translate";

export type DiskNodeKind = "dir" | "files" | "file";

export interface DiskNode {
  name: string;
  kind: DiskNodeKind;
  size: number;
  files: number;
  dirs: number;
  modified: number;
}

export interface DiskTopFile {
  path: string;
  size: number;
  modified: number;
}

export interface DiskSummary {
  size: number;
  files: number;
  dirs: number;
  denied: number;
  elapsedMs: number;
  cancelled: boolean;
}

export interface DiskProgress {
  files: number;
  dirs: number;
  bytes: number;
  current: string;
}

export type SortColumn = "name" | "size" | "share" | "files" | "dirs" | "modified";
export interface SortState {
  column: SortColumn;
  descending: boolean;
}
export const kInitialSort: SortState = { column: "size", descending: true };

/** Clicking a header: the same column reverses; a new one starts descending, "name" ascending. */
export function nextSort(now: SortState, column: SortColumn): SortState {
  if (now.column === column) return { column, descending: !now.descending };
  return { column, descending: column !== "name" };
}

// A folder's key is its path of names; the group of its own files adds a marker no name holds.
const kSep = "\u0000";
export const folderKey = (path: readonly string[]): string => path.map((n) => kSep + n).join("");
export const filesKey = (path: readonly string[]): string => `${folderKey(path)}\u0001files`;

export interface VisibleRow {
  key: string;
  node: DiskNode;
  /** For a folder its own path; for a files group or a file, the folder it belongs to. */
  path: string[];
  depth: number;
  parentSize: number;
}

/** A row can open when something below it can be shown. */
export function expandable(node: DiskNode): boolean {
  if (node.kind === "files") return true;
  if (node.kind === "dir") return node.files > 0 || node.dirs > 0;
  return false;
}

function nameOf(node: DiskNode): string {
  return node.kind === "files" ? "" : node.name.toLowerCase();
}

function columnValue(node: DiskNode, column: SortColumn): number {
  switch (column) {
    case "files":
      return node.files;
    case "dirs":
      return node.dirs;
    case "modified":
      return node.modified;
    default:
      return node.size;
  }
}

export function sortNodes(nodes: readonly DiskNode[], sort: SortState, loc: string): DiskNode[] {
  const byName = (a: DiskNode, b: DiskNode) => nameOf(a).localeCompare(nameOf(b), loc);
  const sign = sort.descending ? -1 : 1;
  return [...nodes].sort((a, b) => {
    if (sort.column === "name") return sign * byName(a, b);
    const d = columnValue(a, sort.column) - columnValue(b, sort.column);
    return d !== 0 ? sign * Math.sign(d) : byName(a, b);
  });
}

/** The root, then every expanded row's loaded rows one level deeper, each level sorted. */
export function visibleRows(
  root: DiskNode | null,
  loaded: Readonly<Record<string, DiskNode[]>>,
  expanded: ReadonlySet<string>,
  sort: SortState,
  loc: string,
): VisibleRow[] {
  if (!root) return [];
  const out: VisibleRow[] = [];
  const add = (row: VisibleRow) => {
    out.push(row);
    if (!expanded.has(row.key)) return;
    const rows = loaded[row.key];
    if (!rows) return;
    for (const node of sortNodes(rows, sort, loc)) {
      const path = node.kind === "dir" ? [...row.path, node.name] : row.path;
      const key =
        node.kind === "dir"
          ? folderKey(path)
          : node.kind === "files"
            ? filesKey(row.path)
            : `${row.key}${kSep}${node.name}`;
      add({ key, node, path, depth: row.depth + 1, parentSize: row.node.size });
    }
  };
  add({ key: folderKey([]), node: root, path: [], depth: 0, parentSize: root.size });
  return out;
}

/** A row's size as a share of its parent, capped at 100. */
export function share(size: number, parentSize: number): number {
  if (parentSize <= 0) return 0;
  return Math.min(100, (size / parentSize) * 100);
}

/** "12,5 %": at most one decimal, always one between 0 and 10. */
export function formatShare(percent: number, loc: string): string {
  const small = percent > 0 && percent < 10;
  const text = new Intl.NumberFormat(loc, {
    minimumFractionDigits: small ? 1 : 0,
    maximumFractionDigits: 1,
  }).format(percent);
  return `${text} %`;
}

const kUnits = ["B", "KB", "MB", "GB", "TB", "PB"];

export function formatSize(bytes: number, loc: string): string {
  if (bytes <= 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < kUnits.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = unit === 0 || value >= 100 ? 0 : value >= 10 ? 1 : 2;
  const text = new Intl.NumberFormat(loc, { maximumFractionDigits: digits }).format(value);
  return `${text} ${kUnits[unit]}`;
}

export function formatSeconds(ms: number, loc: string): string {
  return new Intl.NumberFormat(loc, { maximumFractionDigits: 1 }).format(ms / 1000);
}

/** "12 arquivos · 3 pastas · 1,5 s"; a scan shorter than a tenth of a second says so. */
export function summaryCounts(files: number, dirs: number, ms: number, loc: string): string {
  const n = (v: number) => new Intl.NumberFormat(loc).format(v);
  if (ms < kShortRunMs)
    return translateUi("{n} arquivos · {m} pastas · menos de {s} s", {
      n: n(files),
      m: n(dirs),
      s: formatSeconds(kShortRunMs, loc),
    });
  return translateUi("{n} arquivos · {m} pastas · {s} s", {
    n: n(files),
    m: n(dirs),
    s: formatSeconds(ms, loc),
  });
}

export function formatDate(unixSeconds: number, loc: string): string {
  return unixSeconds > 0 ? new Date(unixSeconds * 1000).toLocaleDateString(loc) : "";
}

/** The scanned path joined with names, "\" when the scanned path has one, else "/". */
export function fullPath(scanned: string, names: readonly string[]): string {
  const sep = scanned.includes("\\") ? "\\" : "/";
  let out = scanned;
  for (const name of names) {
    if (!out.endsWith(sep)) out += sep;
    out += name;
  }
  return out;
}

/** The full path of a folder or file row. */
export function rowPath(scanned: string, row: VisibleRow): string {
  return fullPath(scanned, row.node.kind === "file" ? [...row.path, row.node.name] : row.path);
}

/** A drive button's label: the entry without a trailing separator, or itself when none is left. */
export function driveLabel(entry: string): string {
  const cut = entry.replace(/[/\\]$/, "");
  return cut === "" ? entry : cut;
}

export function sortTopFiles(
  files: readonly DiskTopFile[],
  sort: SortState,
  loc: string,
): DiskTopFile[] {
  const sign = sort.descending ? -1 : 1;
  return [...files].sort((a, b) => {
    if (sort.column === "name") {
      return sign * a.path.toLowerCase().localeCompare(b.path.toLowerCase(), loc);
    }
    const d = sort.column === "modified" ? a.modified - b.modified : a.size - b.size;
    return sign * Math.sign(d);
  });
}

export const kNameWidthKey = "pallwyn.disk.nameWidth";
export const kNameWidthDefault = 420;
export function clampNameWidth(width: number): number {
  if (!Number.isFinite(width)) return kNameWidthDefault;
  return Math.max(200, Math.min(900, Math.round(width)));
}
