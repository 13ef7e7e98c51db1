import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { normalizeWorkspace, useWorkspaceStore } from "./workspaceStore";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("normalizeWorkspace", () => {
  it("keeps version 1, projects with their lists, settings and tab groups; drops the rest", () => {
    const doc = normalizeWorkspace({
      version: 1,
      extra: "dropped",
      projects: [{ id: "p", name: "P", own: { x: 1 }, nodes: [{ id: "n" }] }],
      settings: { ui: { theme: "light" } },
    });
    expect(Object.keys(doc)).toEqual(["version", "projects", "settings", "tabGroups"]);
    expect(doc.projects[0]).toEqual({
      id: "p",
      name: "P",
      own: { x: 1 },
      nodes: [{ id: "n" }],
      tunnels: [],
      tunnelFolders: [],
    });
    expect(Object.keys(doc.projects[0]!)).toEqual([
      "id",
      "name",
      "own",
      "nodes",
      "tunnels",
      "tunnelFolders",
    ]);
    expect(doc.settings.ui).toEqual({ theme: "light" });
    expect(doc.tabGroups).toEqual([]);
  });
});

describe("workspaceStore", () => {
  let fake: FakeBridge;
  let file: unknown;
  let saved: unknown[];
  let gates: Array<() => void>;

  beforeEach(() => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    file = { version: 1, projects: [], settings: {} };
    saved = [];
    gates = [];
    fake.handle("workspace_load", () => structuredClone(file));
    fake.handle("workspace_save", (args) => {
      saved.push(args.workspace);
      return new Promise<null>((resolve) =>
        gates.push(() => {
          file = args.workspace;
          resolve(null);
        }),
      );
    });
    useWorkspaceStore.setState({ workspace: null, loadError: null });
  });
  afterEach(() => {
    fake.uninstall();
    useUiStore.setState({ toasts: [] });
  });

  it("refuses changes before a document is loaded and keeps the load error", async () => {
    fake.handle("workspace_load", () => {
      throw "workspace versão 2 foi criado por uma versão mais nova do Pallwyn";
    });
    await useWorkspaceStore.getState().load();
    expect(useWorkspaceStore.getState().loadError).toMatch(/versão 2/);
    expect(useWorkspaceStore.getState().updateUiSettings({ theme: "light" })).toBe(false);
    expect(fake.calls.some((c) => c.cmd === "workspace_save")).toBe(false);
  });

  it("sends two quick edits as two saves in order, one at a time", async () => {
    await useWorkspaceStore.getState().load();
    const s = useWorkspaceStore.getState();
    s.updateUiSettings({ theme: "light" });
    s.updateSecuritySettings({ autoLockMinutes: 5 });
    await settle();
    expect(saved).toHaveLength(1); // the second waits for the first
    gates.shift()?.();
    await settle();
    expect(saved).toHaveLength(2);
    gates.shift()?.();
    await useWorkspaceStore.getState().whenSaved();
    const [first, second] = saved as Array<{ settings: Record<string, Record<string, unknown>> }>;
    expect([first?.settings.ui?.theme, first?.settings.security?.autoLockMinutes]).toEqual([
      "light",
      0,
    ]);
    expect([second?.settings.ui?.theme, second?.settings.security?.autoLockMinutes]).toEqual([
      "light",
      5,
    ]);
  });

  it("shows a refused save and reloads the file", async () => {
    await useWorkspaceStore.getState().load();
    fake.handle("workspace_save", () => {
      throw "Erro de E/S: disco cheio";
    });
    useWorkspaceStore.getState().updateUiSettings({ theme: "light" });
    expect(useWorkspaceStore.getState().workspace?.settings.ui.theme).toBe("light");
    await useWorkspaceStore.getState().whenSaved();
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "Não foi possível salvar: Erro de E/S: disco cheio",
    ]);
    expect(useWorkspaceStore.getState().workspace?.settings.ui.theme).toBe("dark");
  });

  it("writes the visible order when manual order is turned on", async () => {
    useLanguageStore.getState().setPref("pt");
    const node = (kind: string, name: string, children?: unknown[]) => ({
      kind,
      id: name,
      name,
      ...(children ? { children } : {}),
    });
    file = {
      version: 1,
      projects: [
        {
          id: "p",
          name: "P",
          nodes: [
            node("connection", "server10"),
            node("connection", "alpha"),
            node("folder", "zeta", [node("connection", "b"), node("connection", "Á")]),
            node("connection", "server9"),
          ],
        },
      ],
      settings: {},
    };
    await useWorkspaceStore.getState().load();
    useWorkspaceStore.getState().setManualOrder(true);
    const names = (nodes: Array<{ name: string; children?: unknown[] }>): unknown[] =>
      nodes.map((n) => (n.children ? [n.name, names(n.children as never)] : n.name));
    const doc = useWorkspaceStore.getState().workspace!;
    expect(names(doc.projects[0]!.nodes as never)).toEqual([
      ["zeta", ["Á", "b"]],
      "alpha",
      "server9",
      "server10",
    ]);
    expect(doc.settings.tree.manualOrder).toBe(true);
    await settle();
    gates.shift()?.();
    await useWorkspaceStore.getState().whenSaved();
  });
});
