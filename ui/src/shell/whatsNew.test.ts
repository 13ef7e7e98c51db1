import { describe, expect, it } from "vitest";
import {
  compareVersions,
  inlineParts,
  noteLines,
  notesForLanguage,
  parseReleases,
  releasesBetween,
} from "./releaseNotes";
import { decideWhatsNew } from "./whatsNew";

const pt = `intro ignored
## [0.18.0] — 2027-03-01
- dezoito
## [0.17.2] - 2027-02-01
- dezessete dois
## [0.17.0]
- dezessete
## [0.16.0] — 2026-12-01
- dezesseis
`;
const en = `## [0.17.0]
- seventeen
`;

describe("release notes", () => {
  it("splits releases with and without dates", () => {
    expect(parseReleases(pt).map((r) => [r.version, r.date, r.body])).toEqual([
      ["0.18.0", "2027-03-01", "- dezoito"],
      ["0.17.2", "2027-02-01", "- dezessete dois"],
      ["0.17.0", null, "- dezessete"],
      ["0.16.0", "2026-12-01", "- dezesseis"],
    ]);
    expect(parseReleases("## [1.2] — x\n## [v1.2.3]\nno release lines")).toEqual([]);
  });

  it.each([
    ["0.10.0", "0.9.9", 1],
    ["1.0.0-rc1", "1.0.0", 0],
    ["1.2.3", "1.2.10", -1],
  ])("compares %s with %s", (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });

  it("takes the releases after the last seen up to the current one", () => {
    const all = parseReleases(pt);
    expect(releasesBetween(all, "0.16.0", "0.17.2").map((r) => r.version)).toEqual([
      "0.17.2",
      "0.17.0",
    ]);
    expect(releasesBetween(all, null, "0.17.0").map((r) => r.version)).toEqual(["0.17.0"]);
    expect(releasesBetween(all, "0.17.2", "0.17.2")).toEqual([]);
  });

  it("renders headings, items with their continuation lines, paragraphs and inline marks", () => {
    expect(noteLines("### Novo\n- um\n  e mais\n\ntexto\n- dois")).toEqual([
      { kind: "heading", text: "Novo" },
      { kind: "item", text: "um e mais" },
      { kind: "paragraph", text: "texto" },
      { kind: "item", text: "dois" },
    ]);
    expect(inlineParts("a **b** `c` d")).toEqual([
      { kind: "text", text: "a " },
      { kind: "bold", text: "b" },
      { kind: "text", text: " " },
      { kind: "code", text: "c" },
      { kind: "text", text: " d" },
    ]);
  });

  it("splits an update's notes at the English marker", () => {
    const notes = "  Correções.\n\n--- English ---\nFixes.  ";
    expect([notesForLanguage(notes, "pt"), notesForLanguage(notes, "en")]).toEqual([
      "Correções.",
      "Fixes.",
    ]);
    expect(notesForLanguage(" Só português ", "en")).toBe("Só português");
  });
});

describe("decideWhatsNew", () => {
  const base = { notesPt: pt, notesEn: en, hasProjects: false, lang: "pt" as const };
  it.each([
    ["first start on an empty workspace", { current: "0.17.0", lastSeen: null }, false],
    [
      "first start with projects (an upgrade)",
      { current: "0.17.0", lastSeen: null, hasProjects: true },
      ["0.17.0"],
    ],
    ["an upgrade", { current: "0.17.2", lastSeen: "0.16.0" }, ["0.17.2", "0.17.0"]],
    ["the same version", { current: "0.17.2", lastSeen: "0.17.2" }, false],
    ["a downgrade", { current: "0.16.0", lastSeen: "0.17.0" }, false],
    ["a version without notes", { current: "0.19.0", lastSeen: "0.18.0" }, false],
    [
      "English notes for English",
      { current: "0.17.0", lastSeen: "0.16.0", lang: "en" },
      ["0.17.0"],
    ],
    // only Portuguese notes for 0.17.2: not shown to an English interface
    ["Portuguese only for English", { current: "0.17.2", lastSeen: "0.17.0", lang: "en" }, false],
    ["a development version string", { current: "dev", lastSeen: null, hasProjects: true }, false],
  ] as const)("%s", (_name, input, expected) => {
    const d = decideWhatsNew({ ...base, ...input });
    if (expected === false) expect(d.show).toBe(false);
    else expect(d.show && d.releases.map((r) => r.version)).toEqual(expected);
  });
});
