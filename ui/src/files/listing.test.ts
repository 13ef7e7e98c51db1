import { describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import type { RemoteEntry } from "../ipc/files";
import {
  type SortOrder,
  entryIcon,
  kFirstOrder,
  compareNames,
  nextOrder,
  rankNames,
  sizeCell,
  sizeKb,
  sizeTooltip,
  sortEntries,
  visibleEntries,
} from "./listing";

const entry = (name: string, over: Partial<RemoteEntry> = {}): RemoteEntry => ({
  name,
  path: `/srv/${name}`,
  kind: over.isDir ? "dir" : "file",
  isDir: false,
  size: 0,
  modified: null,
  permissions: null,
  ...over,
});
const dir = (name: string, over: Partial<RemoteEntry> = {}) =>
  entry(name, { isDir: true, ...over });
const names = (list: RemoteEntry[]) => list.map((e) => e.name);

describe("the listing's order", () => {
  const cases: Array<{ what: string; entries: RemoteEntry[]; order: SortOrder; want: string[] }> = [
    {
      what: "folders first, then names with digit runs as numbers and case ignored",
      entries: [entry("file10"), dir("b"), entry("file2"), dir("A")],
      order: kFirstOrder,
      want: ["A", "b", "file2", "file10"],
    },
    {
      what: "accents ignored, numbers inside names",
      entries: [entry("é9.txt"), entry("e10.txt"), entry("E1.txt"), entry("d")],
      order: kFirstOrder,
      want: ["d", "E1.txt", "é9.txt", "e10.txt"],
    },
    {
      what: "name descending keeps folders first",
      entries: [entry("a"), dir("x"), entry("c"), dir("y")],
      order: { column: "name", descending: true },
      want: ["y", "x", "c", "a"],
    },
    {
      what: "size, name breaking ties",
      entries: [entry("big", { size: 900 }), entry("b", { size: 5 }), entry("a", { size: 5 })],
      order: { column: "size", descending: false },
      want: ["a", "b", "big"],
    },
    {
      what: "size descending, name still ascending on ties",
      entries: [entry("b", { size: 5 }), entry("big", { size: 900 }), entry("a", { size: 5 })],
      order: { column: "size", descending: true },
      want: ["big", "a", "b"],
    },
    {
      what: "modification time with unknown as 0",
      entries: [entry("new", { modified: 200 }), entry("none"), entry("old", { modified: 100 })],
      order: { column: "modified", descending: false },
      want: ["none", "old", "new"],
    },
    {
      what: "links to folders sort among the folders",
      entries: [entry("z"), entry("link", { kind: "symlink", isDir: true }), dir("m")],
      order: kFirstOrder,
      want: ["link", "m", "z"],
    },
  ];
  it.each(cases)("$what", ({ entries, order, want }) => {
    expect(names(sortEntries(entries, order))).toEqual(want);
  });

  it("reverses the same column and starts another ascending", () => {
    const byName = nextOrder(kFirstOrder, "name");
    expect(byName).toEqual({ column: "name", descending: true });
    expect(nextOrder(byName, "size")).toEqual({ column: "size", descending: false });
    expect(nextOrder(byName, "name")).toEqual(kFirstOrder);
  });

  it("orders names as the collator does, sharing a rank only where it finds them equal", () => {
    // Seeded, so a failure comes back: short names over a few letters of both cases, digits
    // (leading zeros too), punctuation, a space and some letters outside ASCII.
    let seed = 7;
    const next = () => (seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31;
    const alphabet = [
      "a",
      "A",
      "b",
      "B",
      "z",
      "0",
      "1",
      "9",
      "00",
      "10",
      " ",
      "-",
      "_",
      ".",
      "~",
      "(",
      "!",
      "é",
      "ç",
      "\t",
    ];
    const list = Array.from({ length: 4000 }, (_, i) => {
      const parts = Array.from(
        { length: 1 + Math.floor(next() * 7) },
        () => alphabet[Math.floor(next() * alphabet.length)],
      );
      return entry(parts.join(""), { size: i });
    });
    list.push(entry(`n${"9".repeat(300)}`), entry(`n${"1".repeat(301)}`), entry(""));
    const { entries, nameRank } = rankNames(list);
    const byRank = [...entries.keys()].sort(
      (a, b) => (nameRank[a] as number) - (nameRank[b] as number),
    );
    for (let k = 1; k < byRank.length; k++) {
      const a = entries[byRank[k - 1] as number] as RemoteEntry;
      const b = entries[byRank[k] as number] as RemoteEntry;
      const c = compareNames(a.name, b.name);
      const same = nameRank[byRank[k - 1] as number] === nameRank[byRank[k] as number];
      expect([a.name, b.name, Math.sign(c)]).toEqual([a.name, b.name, same ? 0 : -1]);
    }
  });

  it("hides dot entries unless asked", () => {
    const list = [entry(".env"), entry("a"), dir(".git")];
    expect(names(visibleEntries(list, false))).toEqual(["a"]);
    expect(names(visibleEntries(list, true))).toEqual([".env", "a", ".git"]);
  });
});

describe("sizes and icons", () => {
  it.each([
    [0, 0],
    [1, 1],
    [511, 1],
    [1536, 2],
    [10 * 1024 * 1024, 10240],
  ])("%i bytes show as %i KB", (bytes, kb) => expect(sizeKb(bytes)).toBe(kb));

  // The column says the bytes below 1 KB, never "0 KB" for an empty file or "1 KB" for three
  // bytes; pt-BR groups thousands with a dot.
  it.each([
    [0, "0 B"],
    [3, "3 B"],
    [1023, "1.023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [10 * 1024 * 1024, "10.240 KB"],
  ])("%i bytes read %j", (bytes, text) => expect(sizeCell(bytes, "pt")).toBe(text));

  it.each([
    [dir("etc"), "folder"],
    [entry("l", { kind: "symlink", isDir: true }), "folder-link"],
    [entry("l", { kind: "symlink" }), "link"],
    [entry("a.TGZ"), "archive"],
    [entry("main.rs"), "code"],
    [entry("logo.svg"), "image"],
    [entry(".env"), "text"],
    [entry("README"), "file"],
  ] as const)("%o → %s", (e, icon) => expect(entryIcon(e)).toBe(icon));
});

describe("the size cell's tooltip", () => {
  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [1536, "1.5 KB · 1,536 B"],
    [52428800, "50 MB · 52,428,800 B"],
    [5 * 1024 ** 4, "5 TB · 5,497,558,138,880 B"],
  ])("%i bytes: %s", (bytes, text) => expect(sizeTooltip(bytes, "en")).toBe(text));

  it("follows the interface's language, not the system's", () => {
    useLanguageStore.getState().setPref("pt");
    expect(sizeTooltip(1536)).toBe("1,5 KB · 1.536 B");
    useLanguageStore.getState().setPref("en");
    expect(sizeTooltip(1536)).toBe("1.5 KB · 1,536 B");
  });
});
