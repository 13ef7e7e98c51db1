import { act } from "react";
import { type Root, createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../shell/uiStore";
import { resetTabMemory, useTabStore } from "../tabs/tabStore";
import { useVaultStatusStore } from "../vault/vaultStatusStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { WebPane } from "./WebPane";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tabsInitial = useTabStore.getState();
const uiInitial = useUiStore.getState();

describe("a web tab", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  const connection = (web: Partial<NonNullable<ConnectionNode["web"]>>) =>
    ({
      ...newConnection("web"),
      id: "w1",
      name: "painel",
      web: { url: " painel.lan:8080 ", ignoreCertErrors: false, ...web },
    }) as ConnectionNode;

  const start = async (node: ConnectionNode, open: (args: Record<string, unknown>) => unknown) => {
    for (const cmd of [
      "web_bounds",
      "web_zoom",
      "web_close",
      "web_history",
      "web_run_script",
      "workspace_save",
    ]) {
      fake.handle(cmd, () => null);
    }
    fake.handle("web_open", open);
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p", name: "P", nodes: [node] }],
      settings: {},
    }));
    await useWorkspaceStore.getState().load();
    const id = (await useTabStore.getState().openConnection("w1")) as string;
    await act(async () => root.render(<WebPane tabId={id} />));
    await settle();
    return id;
  };

  beforeEach(() => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    resetTabMemory();
    resetAvailable();
    useTabStore.setState(tabsInitial, true);
    useUiStore.setState(uiInitial, true);
    useVaultStatusStore.setState({ status: { exists: true, unlocked: true } });
    useWorkspaceStore.setState({ workspace: null });
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    useTabStore.setState(tabsInitial, true);
    useUiStore.setState(uiInitial, true);
    fake.uninstall();
  });

  const settle = async () => {
    for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
  };
  const lastBounds = () => fake.calls.filter((c) => c.cmd === "web_bounds").at(-1)?.args;

  it("opens its view, hides it under toasts, menus and the lock screen, and closes it", async () => {
    const id = await start(connection({ isolatedSession: true, keepActive: true }), () => null);
    const open = fake.calls.find((c) => c.cmd === "web_open")?.args;
    expect(open).toMatchObject({
      id,
      url: "http://painel.lan:8080",
      ignoreCertErrors: false,
      profile: "w1",
      keepActive: true,
    });
    expect(useTabStore.getState().tabs.find((t) => t.id === id)?.status).toBe("connected");
    expect(lastBounds()).toMatchObject({ id, visible: true, keepActive: true });

    const covers: Array<[string, () => void, () => void]> = [
      [
        "toast",
        () => useUiStore.setState({ toasts: [{ id: 1, kind: "info", text: "x" }] }),
        () => useUiStore.setState({ toasts: [] }),
      ],
      [
        "menu",
        () => useUiStore.setState({ menu: { x: 0, y: 0, items: [] } }),
        () => useUiStore.setState({ menu: null }),
      ],
      [
        "lock",
        () => useVaultStatusStore.setState({ status: { exists: true, unlocked: false } }),
        () => useVaultStatusStore.setState({ status: { exists: true, unlocked: true } }),
      ],
    ];
    for (const [name, cover, uncover] of covers) {
      await act(async () => cover());
      await settle();
      expect([name, lastBounds()?.visible]).toEqual([name, false]);
      expect(host.textContent).toContain("A página volta quando a janela do Pallwyn fechar.");
      await act(async () => uncover());
      await settle();
      expect([name, lastBounds()?.visible]).toEqual([name, true]);
    }

    // State events: address, title, adopted zoom.
    await act(async () => {
      fake.__event("web://state", {
        id,
        url: "http://painel.lan:8080/x",
        title: null,
        loading: false,
        zoom: null,
      });
      fake.__event("web://state", {
        id: "other",
        url: null,
        title: "Não",
        loading: null,
        zoom: null,
      });
      fake.__event("web://state", { id, url: null, title: "Painel", loading: null, zoom: null });
    });
    expect(host.querySelector<HTMLInputElement>("[data-field='address']")?.value).toBe(
      "http://painel.lan:8080/x",
    );
    expect(useTabStore.getState().tabs.find((t) => t.id === id)?.pageTitle).toBe("Painel");

    act(() => root.unmount());
    expect(fake.calls.at(-1)).toMatchObject({ cmd: "web_close", args: { id } });
    root = createRoot(host);
  });

  it("tells of its own downloads: saved and failed ones, not one the user cancelled", async () => {
    const id = await start(connection({}), () => null);
    await act(async () => {
      fake.__event("web://download", { id, file: "a.pdf", state: "saved" });
      fake.__event("web://download", { id, file: "b.zip", state: "cancelled" });
      fake.__event("web://download", { id, file: "c.iso", state: "failed" });
      fake.__event("web://download", { id: "other", file: "d.txt", state: "saved" });
    });
    expect(useUiStore.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ["success", "Arquivo salvo: a.pdf"],
      ["error", "O download de c.iso falhou"],
    ]);
  });

  it("shows why an address could not be loaded, keeps it, and tries it again", async () => {
    const id = await start(connection({ url: "http://127.0.0.1:54321" }), () => null);
    fake.handle("web_navigate", () => null);
    const address = () => host.querySelector<HTMLInputElement>("[data-field='address']")?.value;
    await act(async () => {
      fake.__event("web://state", { id, url: null, title: null, loading: true, zoom: null });
      fake.__event("web://load-failed", {
        id,
        url: "http://127.0.0.1:54321/",
        reason: "nada responde nesse endereço (conexão recusada)",
      });
      // What the view reports after the failure is not what was asked for.
      fake.__event("web://state", {
        id,
        url: "http://127.0.0.1:54321/",
        title: null,
        loading: false,
        zoom: null,
      });
    });
    await settle();
    expect(host.querySelector("[data-state='load-failed']")?.textContent).toBe(
      "Não foi possível abrir http://127.0.0.1:54321/: nada responde nesse endereço (conexão recusada)",
    );
    expect(address()).toBe("http://127.0.0.1:54321/");
    // The view would cover the reason: it is hidden meanwhile.
    expect(lastBounds()).toMatchObject({ id, visible: false });

    await act(async () =>
      host.querySelector<HTMLButtonElement>("[data-action='retry-load']")?.click(),
    );
    expect(fake.calls.filter((c) => c.cmd === "web_navigate").at(-1)?.args).toEqual({
      id,
      url: "http://127.0.0.1:54321/",
    });
    await act(async () =>
      fake.__event("web://state", { id, url: null, title: null, loading: true, zoom: null }),
    );
    await settle();
    expect(host.querySelector("[data-state='load-failed']")).toBeNull();
    expect(lastBounds()).toMatchObject({ id, visible: true });
  });

  it("steps its zoom, saves it on the connection, and shows an opening failure", async () => {
    const id = await start(connection({ zoom: 1.25 }), () => null);
    const zoomIn = host.querySelector<HTMLButtonElement>("[data-action='zoom-in']");
    expect(host.querySelector("[data-action='zoom-reset']")?.textContent).toBe("125%");
    await act(async () => zoomIn?.click());
    expect(fake.calls.filter((c) => c.cmd === "web_zoom").at(-1)?.args).toEqual({ id, zoom: 1.5 });
    const saved = useWorkspaceStore.getState().workspace?.projects[0]?.nodes[0] as ConnectionNode;
    expect(saved.web?.zoom).toBe(1.5);
    await act(async () =>
      host.querySelector<HTMLButtonElement>("[data-action='zoom-reset']")?.click(),
    );
    const reset = useWorkspaceStore.getState().workspace?.projects[0]?.nodes[0] as ConnectionNode;
    expect(reset.web && "zoom" in reset.web).toBe(false);

    act(() => root.unmount());
    root = createRoot(host);
    useTabStore.setState(tabsInitial, true);
    const failing = await start(connection({}), () => {
      throw "protocolo não suportado: ftp";
    });
    expect(useTabStore.getState().tabs.find((t) => t.id === failing)?.status).toBe("error");
    expect(host.textContent).toContain("protocolo não suportado: ftp");
    expect(host.textContent).toContain("Abrir de novo");
  });
});
