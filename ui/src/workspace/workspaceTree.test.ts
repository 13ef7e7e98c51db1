import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode, TreeNode, Tunnel } from "../connections/types";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { type Project, useWorkspaceStore } from "./workspaceStore";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const conn = (id: string, extra: Partial<ConnectionNode> = {}): ConnectionNode => ({
  ...newConnection("ssh"),
  id,
  name: id,
  ...extra,
});
const tunnel = (id: string, sshConnectionId: string): Tunnel => ({
  id,
  name: id,
  kind: "local",
  sshConnectionId,
  bindHost: "127.0.0.1",
  bindPort: 1,
  destHost: "x",
  destPort: 2,
});

describe("workspaceStore tree operations", () => {
  let fake: FakeBridge;
  let saved: Array<{ projects: Project[] }>;
  const ws = () => useWorkspaceStore.getState();
  const project = (id: string) => ws().workspace!.projects.find((p) => p.id === id)!;
  const names = (nodes: unknown[]): unknown[] =>
    (nodes as TreeNode[]).map((n) => (n.kind === "folder" ? [n.name, names(n.children)] : n.name));

  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    saved = [];
    const web = conn("w", {
      protocol: "web",
      web: { url: "http://x", ignoreCertErrors: false, isolatedSession: true },
    });
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        {
          id: "p1",
          name: "P1",
          nodes: [
            {
              kind: "folder",
              id: "f",
              name: "F",
              children: [
                conn("a"),
                conn("b"),
                { kind: "folder", id: "g", name: "G", children: [web] },
              ],
            },
            conn("c"),
          ],
          tunnels: [tunnel("t1", "a"), tunnel("t2", "c"), tunnel("t3", "w")],
        },
        { id: "p2", name: "P2", nodes: [{ kind: "folder", id: "h", name: "H", children: [] }] },
      ],
      settings: {},
    }));
    fake.handle("workspace_save", (args) => {
      saved.push(args.workspace as never);
      return null;
    });
    fake.handle("secret_delete", () => null);
    fake.handle("web_clear_profile", () => null);
    useWorkspaceStore.setState({ workspace: null, loadError: null });
    await ws().load();
  });
  afterEach(async () => {
    await ws().whenSaved();
    fake.uninstall();
    useUiStore.setState({ toasts: [] });
  });

  it("saves two quick node edits in order, the second carrying both", async () => {
    ws().updateNode("p1", "a", { name: "A1" });
    ws().updateNode("p1", "c", { name: "C1" });
    await ws().whenSaved();
    expect(saved.map((d) => names(d.projects[0]!.nodes))).toEqual([
      [["F", ["A1", "b", ["G", ["w"]]]], "c"],
      [["F", ["A1", "b", ["G", ["w"]]]], "C1"],
    ]);
  });

  it("deletes a folder with its tunnels, secrets and isolated profiles", async () => {
    ws().removeNode("p1", "f");
    await ws().whenSaved();
    expect(names(project("p1").nodes)).toEqual(["c"]);
    expect((project("p1").tunnels as Tunnel[]).map((t) => t.id)).toEqual(["t2"]);
    const deletes = fake.calls.filter((c) => c.cmd === "secret_delete");
    expect(deletes.map((c) => c.args.ids)).toEqual([["a", "b", "w"]]);
    expect(
      fake.calls.filter((c) => c.cmd === "web_clear_profile").map((c) => c.args.profile),
    ).toEqual(["w"]);
  });

  it("duplicates a folder twice with fresh ids down the tree", async () => {
    const first = ws().duplicateNode("p1", "f")!;
    const second = ws().duplicateNode("p1", "f")!;
    const nodes = project("p1").nodes as TreeNode[];
    expect(names(nodes).slice(2)).toEqual([
      ["F (cópia)", ["a", "b", ["G", ["w"]]]],
      ["F (cópia)", ["a", "b", ["G", ["w"]]]],
    ]);
    const ids = (n: TreeNode): string[] => [
      n.id,
      ...(n.kind === "folder" ? n.children.flatMap(ids) : []),
    ];
    const all = nodes.flatMap(ids);
    expect(new Set(all).size).toBe(all.length);
    expect([first, second]).toEqual([nodes[2]!.id, nodes[3]!.id]);
    expect(project("p1").tunnels).toHaveLength(3); // copies carry no tunnels
  });

  it("refuses drops into the node itself or its own subfolder, and moves within a project", async () => {
    const before = saved.length;
    expect(ws().dropNode("p1", "f", "p1", "g", null)).toBe(false);
    expect(ws().dropNode("p1", "f", "p1", "f", null)).toBe(false);
    expect(ws().dropNode("p1", "a", "p1", "b", null)).toBe(false); // not a folder
    expect(ws().dropNode("p1", "a", "p1", null, "a")).toBe(false);
    await settle();
    expect(saved.length).toBe(before);
    expect(ws().dropNode("p1", "c", "p1", "f", "b")).toBe(true);
    expect(names(project("p1").nodes)).toEqual([["F", ["a", "c", "b", ["G", ["w"]]]]]);
  });

  it("moves a connection to another project with its tunnels and says how many", async () => {
    expect(ws().dropNode("p1", "a", "p2", "h", null)).toBe(true);
    expect(names(project("p2").nodes)).toEqual([["H", ["a"]]]);
    expect((project("p2").tunnels as Tunnel[]).map((t) => [t.id, t.folderId])).toEqual([
      ["t1", null],
    ]);
    expect((project("p1").tunnels as Tunnel[]).map((t) => t.id)).toEqual(["t2", "t3"]);
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "Movido para o projeto P2, com 1 túnel(is).",
    ]);
  });

  it("toggles expanded with the defaults of projects and folders", () => {
    ws().toggleExpanded("p1", null);
    ws().toggleExpanded("p1", "f");
    expect(project("p1").expanded).toBe(false);
    expect((project("p1").nodes[0] as { expanded?: boolean }).expanded).toBe(true);
  });

  it("imports projects with the suffix for a taken name and repaired tunnel folders", () => {
    ws().importProjects([
      { id: "x", name: "P1", tunnelFolders: [{ id: "tf", name: "T", parentId: "nope" }] },
      { id: "y", name: "New", nodes: null },
    ]);
    const [, , a, b] = ws().workspace!.projects;
    expect(a).toMatchObject({
      name: "P1 (importado)",
      nodes: [],
      tunnels: [],
      tunnelFolders: [{ id: "tf", parentId: null }],
    });
    expect(b).toMatchObject({ name: "New", nodes: [] });
  });

  it("removes a tunnel folder, moving what it held one level up", () => {
    const parent = ws().addTunnelFolder("p1", null, " Top ")!;
    const child = ws().addTunnelFolder("p1", parent, "")!;
    const sub = ws().addTunnelFolder("p1", child, "Sub")!;
    ws().setTunnelFolder("p1", "t1", child);
    ws().setTunnelFolder("p1", "t2", child);
    ws().removeTunnelFolder("p1", child);
    const p = project("p1");
    expect(p.tunnelFolders).toEqual([
      { id: parent, name: "Top", parentId: null, expanded: true },
      { id: sub, name: "Sub", parentId: parent, expanded: true },
    ]);
    expect((p.tunnels as Tunnel[]).map((t) => t.folderId ?? null)).toEqual([parent, parent, null]);
  });

  it("moves a tunnel only among tunnels of its own folder", () => {
    const folder = ws().addTunnelFolder("p1", null, "F")!;
    ws().setTunnelFolder("p1", "t2", folder);
    ws().moveTunnel("p1", "t3", -1); // skips t2 of the other folder
    expect((project("p1").tunnels as Tunnel[]).map((t) => t.id)).toEqual(["t3", "t2", "t1"]);
    ws().dropTunnel("p1", "t1", folder, "t2");
    expect((project("p1").tunnels as Tunnel[]).map((t) => [t.id, t.folderId ?? null])).toEqual([
      ["t3", null],
      ["t1", folder],
      ["t2", folder],
    ]);
  });
});
