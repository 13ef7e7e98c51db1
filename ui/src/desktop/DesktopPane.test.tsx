import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, encodeByteRun, installFakeBridge } from "../ipc/fakeBridge";
import { resetTabMemory, useTabStore } from "../tabs/tabStore";
import { RdpPane, VncPane } from "./DesktopPane";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tabsInitial = useTabStore.getState();
const connected = (w: number, h: number) =>
  new Uint8Array([
    1,
    ...new TextEncoder().encode(JSON.stringify({ type: "connected", width: w, height: h })),
  ]);

describe("a desktop tab", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    resetTabMemory();
    resetAvailable();
    useTabStore.setState(tabsInitial, true);
    const rdp = {
      ...newConnection("rdp"),
      id: "r1",
      name: "servidor",
      rdp: { host: "win.lan", port: 3389, username: "", security: "auto" },
    } as ConnectionNode;
    const vnc = {
      ...newConnection("vnc"),
      id: "v1",
      name: "tela",
      vnc: { host: "vnc.lan", port: 5900, shared: true, noPassword: true },
    } as ConnectionNode;
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p", name: "P", nodes: [rdp, vnc] }],
      settings: {},
    }));
    await reloadWorkspace();
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    useTabStore.setState(tabsInitial, true);
    fake.uninstall();
  });

  const settle = async () => {
    for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
  };
  const buttons = () =>
    [...host.querySelectorAll<HTMLButtonElement>(".desktop-tools button")].map((b) => [
      b.dataset.action,
      b.disabled,
    ]);

  it("says so, with its controls disabled, while the back end has no desktop commands", async () => {
    fake.handle("command_names", () => ["workspace_load"]);
    const id = (await useTabStore.getState().openConnection("r1")) as string;
    await act(async () => root.render(<RdpPane tabId={id} />));
    await settle();
    expect(host.textContent).toContain(
      "A área de trabalho remota RDP ainda não está disponível nesta versão.",
    );
    expect(host.textContent).not.toContain("Command");
    expect(host.textContent).not.toContain("Conectar de novo");
    expect(buttons()).toEqual([
      ["ctrl-alt-del", true],
      ["type-clipboard", true],
      ["fit", true],
      ["snapshot", true],
    ]);
    expect(fake.calls.some((c) => c.cmd === "rdp_open")).toBe(false);
  });

  it("connects, shows the desktop, and offers a new attempt after the end", async () => {
    for (const cmd of ["vnc_open", "vnc_input", "vnc_close", "save_binary_file"])
      fake.handle(cmd, () => null);
    const id = (await useTabStore.getState().openConnection("v1")) as string;
    await act(async () => root.render(<VncPane tabId={id} />));
    await settle();
    expect(host.textContent).toContain("Conectando a VNC · tela…");
    const pane = () => host.querySelector<HTMLElement>(".desktop-pane");
    expect(pane()?.dataset.shown).toBe("no");
    const open = fake.calls.find((c) => c.cmd === "vnc_open");
    const channel = (open?.args.onEvent as { __channel: number }).__channel;
    fake.queueRun(channel, encodeByteRun([connected(640, 480)]));
    fake.__bytes(channel);
    await settle();
    expect(pane()?.dataset.shown).toBe("yes");
    const canvas = host.querySelector<HTMLCanvasElement>("canvas.desktop-canvas");
    expect([canvas?.width, canvas?.height]).toEqual([640, 480]);
    expect(buttons()).toEqual([
      ["ctrl-alt-del", false],
      ["type-clipboard", false],
      ["fit", false],
      ["snapshot", false],
    ]);
    const fit = host.querySelector<HTMLButtonElement>('[data-action="fit"]');
    expect(fit?.title).toBe("Tamanho real (sem escala)");
    await act(async () => fit?.click());
    expect(fit?.title).toBe("Ajustar à aba");
    expect(host.querySelector(".desktop-area")?.classList.contains("fit")).toBe(false);

    const closed = new TextEncoder().encode(
      JSON.stringify({ type: "closed", reason: null, error: false }),
    );
    fake.queueRun(channel, encodeByteRun([new Uint8Array([1, ...closed])]));
    fake.__bytes(channel);
    await settle();
    expect(host.textContent).toContain("Sessão encerrada.");
    const again = [...host.querySelectorAll("button")].find(
      (b) => b.textContent === "Conectar de novo",
    );
    await act(async () => again?.click());
    await settle();
    expect(fake.calls.filter((c) => c.cmd === "vnc_open")).toHaveLength(2);
    expect(host.textContent).toContain("Conectando a VNC · tela…");
  });
});
