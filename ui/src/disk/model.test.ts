import { describe, expect, it } from "vitest";
import {
  type DiskNode,
  driveLabel,
  filesKey,
  folderKey,
  formatShare,
  formatSize,
  fullPath,
  kInitialSort,
  nextSort,
  share,
  sortTopFiles,
  summaryCounts,
  visibleRows,
} from "./model";
import { useLanguageStore } from "../i18n/languageStore";

const dir = (name: string, size: number, extra: Partial<DiskNode> = {}): DiskNode => ({
  name,
  kind: "dir",
  size,
  files: 1,
  dirs: 0,
  modified: 0,
  ...extra,
});
const group = (size: number, files: number): DiskNode => ({
  name: "",
  kind: "files",
  size,
  files,
  dirs: 0,
  modified: 0,
});

describe("disk sizes and shares", () => {
  it.each([
    [0, "0 B"],
    [1023, "1,023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [10 * 1024 + 512, "10.5 KB"],
    [1024 * 1024 * 150.4, "150 MB"],
    [1024 ** 3 * 1.234, "1.23 GB"],
    [1024 ** 5 * 3, "3 PB"],
    [1024 ** 6 * 2, "2,048 PB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatSize(bytes, "en-US")).toBe(text);
  });

  it("shows shares with one decimal below 10 %, capped at 100 %, 0 % under an empty parent", () => {
    expect(formatShare(share(3, 100), "en-US")).toBe("3.0 %");
    expect(formatShare(share(125, 1000), "en-US")).toBe("12.5 %");
    expect(formatShare(share(50, 100), "en-US")).toBe("50 %");
    expect(formatShare(share(200, 100), "en-US")).toBe("100 %");
    expect(formatShare(share(5, 0), "en-US")).toBe("0 %");
    expect(formatShare(share(1, 3), "pt-BR")).toBe("33,3 %");
  });
});

describe("disk rows", () => {
  const root = dir("r", 6000, { files: 4, dirs: 2 });
  const loaded = {
    [folderKey([])]: [dir("b", 3000), group(3000, 3), dir("a", 0, { files: 0 })],
    [folderKey(["b"])]: [dir("deep", 3000)],
    [filesKey([])]: [
      { name: "x", kind: "file" as const, size: 3000, files: 1, dirs: 0, modified: 0 },
    ],
  };

  it("flattens the expanded rows, each level sorted, the ties ordered by name (the files group as an empty one)", () => {
    const expanded = new Set([folderKey([]), folderKey(["b"]), filesKey([])]);
    const rows = visibleRows(root, loaded, expanded, kInitialSort, "en");
    expect(rows.map((r) => [r.node.kind, r.node.name, r.depth, r.path.join("/")])).toEqual([
      ["dir", "r", 0, ""],
      ["files", "", 1, ""],
      ["file", "x", 2, ""],
      ["dir", "b", 1, "b"],
      ["dir", "deep", 2, "b/deep"],
      ["dir", "a", 1, "a"],
    ]);
    expect(rows[3]?.parentSize).toBe(6000);
    expect(rows[4]?.parentSize).toBe(3000);
    // Collapsing hides without forgetting.
    const fewer = visibleRows(root, loaded, new Set([folderKey([])]), kInitialSort, "en");
    expect(fewer.map((r) => r.node.name)).toEqual(["r", "", "b", "a"]);
  });

  it("sorts by name ascending first, reverses on a second click, ties ordered by name", () => {
    const byName = nextSort(kInitialSort, "name");
    expect(byName).toEqual({ column: "name", descending: false });
    expect(nextSort(byName, "name")).toEqual({ column: "name", descending: true });
    expect(nextSort(byName, "files")).toEqual({ column: "files", descending: true });
    const rows = visibleRows(root, loaded, new Set([folderKey([])]), byName, "en");
    expect(rows.map((r) => r.node.name)).toEqual(["r", "", "a", "b"]);
    const ascSize = visibleRows(
      root,
      loaded,
      new Set([folderKey([])]),
      { column: "size", descending: false },
      "en",
    );
    expect(ascSize.map((r) => r.node.name)).toEqual(["r", "a", "", "b"]);
  });

  it("joins full paths with the scanned path's separator and labels drives", () => {
    expect(fullPath("/", ["home", "a"])).toBe("/home/a");
    expect(fullPath("/srv/", ["x"])).toBe("/srv/x");
    expect(fullPath("C:\\", ["Users", "x"])).toBe("C:\\Users\\x");
    expect(fullPath("/data", [])).toBe("/data");
    expect(driveLabel("/")).toBe("/");
    expect(driveLabel("C:\\")).toBe("C:");
  });

  it("sorts the largest files by path, date or size", () => {
    const files = [
      { path: "/b", size: 1, modified: 30 },
      { path: "/A", size: 3, modified: 10 },
      { path: "/c", size: 2, modified: 20 },
    ];
    expect(sortTopFiles(files, kInitialSort, "en").map((f) => f.path)).toEqual(["/A", "/c", "/b"]);
    expect(
      sortTopFiles(files, { column: "name", descending: false }, "en").map((f) => f.path),
    ).toEqual(["/A", "/b", "/c"]);
    expect(
      sortTopFiles(files, { column: "modified", descending: true }, "en").map((f) => f.path),
    ).toEqual(["/b", "/c", "/A"]);
  });
});

describe("the summary line", () => {
  it.each([
    ["pt", "pt-BR", 12345, 1500, "12.345 arquivos · 3 pastas · 1,5 s"],
    ["pt", "pt-BR", 2, 40, "2 arquivos · 3 pastas · menos de 0,1 s"],
    ["en", "en-US", 12345, 1500, "12,345 files · 3 folders · 1.5 s"],
  ] as const)("%s: %i files in %i ms", (lang, loc, files, ms, line) => {
    useLanguageStore.getState().setPref(lang);
    expect(summaryCounts(files, 3, ms, loc)).toBe(line);
  });
});
