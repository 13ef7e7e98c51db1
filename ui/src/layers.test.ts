// The page's floors, checked on its import graph: the model folders import no screens (.tsx)
// and no store of another area, and only the page's entry (App.tsx, main.tsx) reaches into
// the start-up wiring of app/.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, posix, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

/** Folders (under src/) that hold the page's model: data, rules, the bridge, texts. */
const kModelFolders = [
  "ai",
  "connections",
  "i18n",
  "ipc",
  "lib",
  "settings/model",
  "theme",
  "workspace",
];
const kEntries = ["App.tsx", "main.tsx"];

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
      if (!model || isStore(path, text)) continue;
      if (target.endsWith(".tsx")) say("a model module imports a screen");
      else if (isStore(target, sources.get(target) ?? "") && !inFolder(target, model)) {
        say("a model module imports another area's store");
      }
    }
  }
  return problems.sort();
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
    expect(layerProblems(sources)).toEqual([]);
  });

  it("are reported when crossed", () => {
    const store = 'import { create } from "zustand";\nexport const useX = create(() => ({}));';
    const sources = new Map([
      ["connections/model.ts", 'import { A } from "../editor/Dialog";\nimport "./ok";'],
      ["connections/ok.ts", 'export type { T } from "../tabs/tabStore";'],
      ["connections/slice.ts", 'import { s } from "../tabs/store/tabsSlice";'],
      ["i18n/translate.ts", 'import { useLang } from "./languageStore";'],
      ["i18n/languageStore.ts", `${store}\nimport { x } from "../shell/uiStore";`],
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
      "settings/model/defaults.ts → settings/TerminalTab.tsx: a model module imports a screen",
    ]);
  });
});
