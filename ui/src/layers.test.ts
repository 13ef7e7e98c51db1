// The page's floors, checked on its import graph: the model folders (their stores too) import
// no screens (.tsx) and no store of another area, only the page's entry (App.tsx, main.tsx)
// reaches into the start-up wiring of app/, and no two folders import each other, directly
// or round a longer ring.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, posix, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

/** Folders (under src/) that hold the page's model: data, rules, the bridge, texts. */
const kModelFolders = [
  "ai",
  "connections",
  "db/model",
  "i18n",
  "ipc",
  "lib",
  "settings/model",
  "theme",
  "workspace",
];
const kEntries = ["App.tsx", "main.tsx"];
/**
 * Rings that stood when the check came, each to be broken (then taken off here): the shell's
 * bars reach into the vault and the updater, which raise the shell's dialogs; the notes and
 * the boards open each other's screens. Any other ring fails.
 */
const kStandingRings = [
  "boards → notes → boards",
  "shell → update → shell",
  "shell → vault → shell",
];

type Sources = ReadonlyMap<string, string>; // path under src/ (with "/") → text

const isTest = (path: string) => /\.test\.tsx?$/.test(path);
// A store creates one (zustand's create), or is a slice of one.
const isStore = (path: string, text: string) =>
  /Slice\.ts$/.test(path) ||
  /import\s*\{[^}]*\bcreate\b[^}]*\}\s*from\s*["']zustand["']/.test(text);
const inFolder = (path: string, folder: string) => path.startsWith(`${folder}/`);

function relativeImports(text: string): string[] {
  const specs: string[] = [];
  const pattern = /(?:\bfrom\s*|\bimport\s*\(?\s*)["'](\.{1,2}\/[^"']*)["']/g;
  for (const m of text.matchAll(pattern)) specs.push(m[1] as string);
  return specs;
}

function resolveImport(sources: Sources, from: string, spec: string): string | undefined {
  const base = posix.normalize(posix.join(posix.dirname(from), spec));
  return ["", ".ts", ".tsx", "/index.ts", "/index.tsx"]
    .map((ext) => base + ext)
    .find((p) => sources.has(p));
}

/** Each import that crosses a floor the wrong way, as "importer → imported: why". */
function layerProblems(sources: Sources): string[] {
  const problems: string[] = [];
  for (const [path, text] of sources) {
    if (isTest(path) || !/\.tsx?$/.test(path)) continue;
    const model = kModelFolders.find((f) => inFolder(path, f));
    for (const spec of relativeImports(text)) {
      const target = resolveImport(sources, path, spec);
      if (!target) continue;
      const say = (why: string) => problems.push(`${path} → ${target}: ${why}`);
      if (inFolder(target, "app") && !inFolder(path, "app") && !kEntries.includes(path)) {
        say("the start-up wiring is imported only by the page's entry");
      }
      if (!model) continue;
      if (target.endsWith(".tsx")) say("a model module imports a screen");
      else if (isStore(target, sources.get(target) ?? "") && !inFolder(target, model)) {
        say("a model module imports another area's store");
      }
    }
  }
  return problems.sort();
}

// A model sub-folder is its own area (settings/model under the settings screens).
const areaOf = (path: string) =>
  kModelFolders.find((f) => inFolder(path, f)) ??
  (path.includes("/") ? path.slice(0, path.indexOf("/")) : null);

/** Each ring of folders that import each other, as "a → b → a (the import of each step)". */
function folderCycles(sources: Sources): string[] {
  // area → area it imports → the first import that makes the step
  const edges = new Map<string, Map<string, string>>();
  for (const [path, text] of sources) {
    const from = areaOf(path);
    if (!from || isTest(path) || !/\.tsx?$/.test(path)) continue;
    for (const spec of relativeImports(text)) {
      const target = resolveImport(sources, path, spec);
      const to = target && areaOf(target);
      if (!target || !to || to === from) continue;
      const out = edges.get(from) ?? new Map<string, string>();
      edges.set(from, out);
      if (!out.has(to)) out.set(to, `${path} → ${target}`);
    }
  }
  // Tarjan's strongly connected components; each one of two or more folders is a ring.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const rings: string[][] = [];
  const visit = (v: string) => {
    index.set(v, index.size);
    low.set(v, index.get(v) as number);
    stack.push(v);
    for (const w of [...(edges.get(v)?.keys() ?? [])].sort()) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v) as number, low.get(w) as number));
      } else if (stack.includes(w)) {
        low.set(v, Math.min(low.get(v) as number, index.get(w) as number));
      }
    }
    if (low.get(v) !== index.get(v)) return;
    const ring: string[] = [];
    for (let w = stack.pop(); w !== undefined; w = stack.pop()) {
      ring.push(w);
      if (w === v) break;
    }
    if (ring.length > 1) rings.push(ring.sort());
  };
  for (const v of [...edges.keys()].sort()) if (!index.has(v)) visit(v);
  // For each import between two folders of a ring, the shortest way back round; a way found
  // twice is said once, from its first folder.
  const found = new Map<string, string>();
  const wayBack = (from: string, to: string, inRing: Set<string>): string[] => {
    const back = new Map<string, string>([[from, ""]]);
    const queue = [from];
    while (queue.length > 0) {
      const v = queue.shift() as string;
      if (v === to) break;
      for (const w of [...(edges.get(v)?.keys() ?? [])].sort()) {
        if (!inRing.has(w) || back.has(w)) continue;
        back.set(w, v);
        queue.push(w);
      }
    }
    const way = [to];
    for (let u = back.get(to); u; u = back.get(u)) way.unshift(u);
    return way;
  };
  for (const ring of rings) {
    const inRing = new Set(ring);
    for (const u of ring) {
      for (const v of [...(edges.get(u)?.keys() ?? [])].sort()) {
        if (!inRing.has(v)) continue;
        const way = [u, ...wayBack(v, u, inRing).slice(0, -1)];
        const first = way.indexOf([...way].sort()[0] as string);
        const turned = [...way.slice(first), ...way.slice(0, first)];
        const key = turned.join(" ");
        if (found.has(key)) continue;
        const steps = turned.map(
          (x, i) => edges.get(x)?.get((turned[i + 1] ?? turned[0]) as string) as string,
        );
        found.set(key, `${[...turned, turned[0]].join(" → ")} (${steps.join("; ")})`);
      }
    }
  }
  return [...found.values()].sort();
}

function readTree(root: string): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.(tsx?|css)$/.test(name)) {
        out.set(relative(root, full).split("\\").join("/"), readFileSync(full, "utf8"));
      }
    }
  };
  walk(root);
  return out;
}

describe("the page's floors", () => {
  it("hold in the sources", () => {
    const sources = readTree(dirname(fileURLToPath(import.meta.url)));
    expect(sources.has("connections/types.ts")).toBe(true); // the walk found the tree
    const cycles = folderCycles(sources);
    const ring = (line: string) => line.slice(0, line.indexOf(" ("));
    expect({
      layers: layerProblems(sources),
      newRings: cycles.filter((c) => !kStandingRings.includes(ring(c))),
      brokenButListed: kStandingRings.filter((r) => !cycles.some((c) => ring(c) === r)),
    }).toEqual({ layers: [], newRings: [], brokenButListed: [] });
  });

  it("are reported when crossed", () => {
    const store = 'import { create } from "zustand";\nexport const useX = create(() => ({}));';
    const sources = new Map([
      ["connections/model.ts", 'import { A } from "../editor/Dialog";\nimport "./ok";'],
      ["connections/ok.ts", 'export type { T } from "../tabs/tabStore";'],
      ["connections/slice.ts", 'import { s } from "../tabs/store/tabsSlice";'],
      ["i18n/translate.ts", 'import { useLang } from "./languageStore";'],
      ["i18n/languageStore.ts", `${store}\nimport { x } from "../shell/uiStore";`],
      ["workspace/workspaceStore.ts", `${store}\nimport { t } from "../shell/uiStore";`],
      ["settings/model/defaults.ts", 'const t = import("../TerminalTab");'],
      ["settings/TerminalTab.tsx", 'import { d } from "./model/defaults";'],
      ["editor/Dialog.tsx", 'import { w } from "../app/registerConnections";'],
      ["editor/Dialog.test.tsx", 'import { w } from "../app/registerConnections";'],
      ["App.tsx", 'import { r } from "./app/registerConnections";'],
      ["app/registerConnections.ts", 'import { D } from "../editor/Dialog";'],
      ["tabs/tabStore.ts", store],
      ["tabs/store/tabsSlice.ts", ""],
      ["shell/uiStore.ts", store],
    ]);
    expect(layerProblems(sources)).toEqual([
      "connections/model.ts → editor/Dialog.tsx: a model module imports a screen",
      "connections/ok.ts → tabs/tabStore.ts: a model module imports another area's store",
      "connections/slice.ts → tabs/store/tabsSlice.ts: a model module imports another area's store",
      "editor/Dialog.tsx → app/registerConnections.ts: the start-up wiring is imported only by the page's entry",
      "i18n/languageStore.ts → shell/uiStore.ts: a model module imports another area's store",
      "settings/model/defaults.ts → settings/TerminalTab.tsx: a model module imports a screen",
      "workspace/workspaceStore.ts → shell/uiStore.ts: a model module imports another area's store",
    ]);
  });

  it("report folders that import each other", () => {
    const sources = new Map([
      ["tabs/TabArea.tsx", 'import { T } from "../tunnels/TunnelManager";'],
      ["tabs/tabStore.ts", 'import { i } from "../tree/icons";\nimport "./store/slice";'],
      ["tabs/store/slice.ts", 'import { n } from "../../shell/notes";'],
      ["tunnels/TunnelManager.tsx", 'import { useTabStore } from "../tabs/tabStore";'],
      ["tunnels/TunnelManager.test.tsx", 'import { A } from "../app/start";'],
      ["tree/icons.tsx", 'import { s } from "../shell/slots";'],
      ["shell/slots.ts", 'import { useTabStore } from "../tabs/tabStore";'],
      ["shell/notes.ts", ""],
      ["app/start.ts", 'import { T } from "../tunnels/TunnelManager";'],
      ["App.tsx", 'import { s } from "./app/start";'],
      ["lib/a.ts", 'import { b } from "./b";'],
      ["lib/b.ts", 'import { a } from "./a";'],
    ]);
    expect(folderCycles(sources)).toEqual([
      "shell → tabs → shell (shell/slots.ts → tabs/tabStore.ts; tabs/store/slice.ts → shell/notes.ts)",
      "shell → tabs → tree → shell (shell/slots.ts → tabs/tabStore.ts; tabs/tabStore.ts → tree/icons.tsx; tree/icons.tsx → shell/slots.ts)",
      "tabs → tunnels → tabs (tabs/TabArea.tsx → tunnels/TunnelManager.tsx; tunnels/TunnelManager.tsx → tabs/tabStore.ts)",
    ]);
  });
});
