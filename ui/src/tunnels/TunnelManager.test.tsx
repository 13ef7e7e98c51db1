import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useTabStore } from "../tabs/tabStore";
import { TunnelManager } from "./TunnelManager";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tunnel = (id: string, folderId: string | null) => ({
  id,
  name: id,
  kind: "local",
  sshConnectionId: "s",
  bindHost: "127.0.0.1",
  bindPort: 8000,
  destHost: "db",
  destPort: 5432,
  folderId,
});

describe("TunnelManager", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    const ssh = { ...newConnection("ssh"), id: "s", name: "bastion" };
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        {
          id: "p",
          name: "P",
          nodes: [ssh],
          tunnels: [tunnel("root1", null), tunnel("in1", "f"), tunnel("in2", "f")],
          tunnelFolders: [{ id: "f", name: "F", parentId: null }],
        },
        { id: "q", name: "Q", nodes: [] },
      ],
      settings: {},
    }));
    fake.handle("workspace_save", () => null);
    await reloadWorkspace();
    ({ host, root } = mountHost());
    await act(async () => root.render(<TunnelManager />));
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
    useUiStore.setState({ menu: null });
  });

  const upButton = (id: string) =>
    host.querySelector(
      `[data-tunnel-id='${id}'] button[title='Mover para cima']`,
    ) as HTMLButtonElement;

  it("lists only projects with tunnels and disables moving up the first tunnel of each folder", () => {
    expect([...host.querySelectorAll(".section-head strong")].map((e) => e.textContent)).toEqual([
      "P",
    ]);
    expect(upButton("in1").disabled).toBe(true); // root1 stands before it in the stored list
    expect(upButton("in2").disabled).toBe(false);
    expect(host.querySelector("[data-tunnel-id='in1'] .muted")?.textContent).toBe(
      "Local · -L 127.0.0.1:8000 → db:5432 · via bastion",
    );
  });

  it("shows a running tunnel's refusal beside it, and takes it away once a channel opens", async () => {
    const refusal = 'o servidor recusou o canal; os clientes SOCKS recebem "host inalcançável"';
    const apply = (error?: string) =>
      act(() =>
        useTabStore.getState().applyTunnelStatus({ tunnelId: "in1", status: "active", error }),
      );
    apply();
    expect(host.querySelector("[data-testid='tunnel-refusal']")).toBeNull();
    apply(refusal);
    expect(
      host.querySelector("[data-tunnel-id='in1'] [data-testid='tunnel-refusal']")?.textContent,
    ).toBe(refusal);
    expect(useUiStore.getState().toasts.at(-1)).toMatchObject({
      kind: "error",
      text: `Túnel: ${refusal}`,
    });
    apply();
    expect(host.querySelector("[data-testid='tunnel-refusal']")).toBeNull();
  });

  it("a folder's menu offers no move into itself", () => {
    const row = host.querySelector(".tunnel-folder-row") as HTMLElement;
    act(() => row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    const labels = useUiStore.getState().menu?.items.map((i) => i.label ?? "-");
    expect(labels).toContain("Mover para: Raiz do projeto");
    expect(labels?.filter((l) => l.startsWith("Mover para:"))).toEqual([
      "Mover para: Raiz do projeto",
    ]);
    expect(
      useUiStore.getState().menu?.items.find((i) => i.label === "Mover para: Raiz do projeto")
        ?.disabled,
    ).toBe(true);
  });
});
