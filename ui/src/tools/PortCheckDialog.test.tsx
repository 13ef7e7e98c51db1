import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import type { ChannelRef } from "../ipc/bridgeTypes";
import { useLanguageStore } from "../i18n/languageStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { NetScanDialog } from "./NetScanDialog";
import { PortCheckDialog } from "./PortCheckDialog";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const frame = () => act(async () => new Promise((r) => requestAnimationFrame(() => r())));

describe("tool dialogs", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    fake.handle("workspace_load", () => ({ version: 1, projects: [], settings: {} }));
    fake.handle("workspace_save", () => null);
    fake.handle("tool_port_cancel", () => null);
    await reloadWorkspace();
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
  });

  const $ = <T extends HTMLElement = HTMLElement>(sel: string) => host.querySelector<T>(sel);
  const type = (sel: string, value: string) =>
    act(() => {
      const input = $<HTMLInputElement>(sel)!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const send = (args: Record<string, unknown>, message: unknown) =>
    fake.channels.get((args.onResult as ChannelRef).__channel)!.onmessage!(message);

  it("shows results in the order of the list whatever order they arrive in", async () => {
    let finish: (v: unknown) => void = () => undefined;
    let callArgs: Record<string, unknown> = {};
    fake.handle("tool_port_check", (args) => {
      callArgs = args;
      return new Promise((r) => (finish = r));
    });
    await act(async () =>
      root.render(
        <PortCheckDialog
          props={{ host: "10.0.0.5", ports: [443, 22, 80] }}
          active
          close={() => undefined}
        />,
      ),
    );
    await act(async () => $("#ports-run")!.click());
    expect(callArgs).toMatchObject({ host: "10.0.0.5", ports: [443, 22, 80], timeoutMs: 2000 });
    await act(async () => {
      send(callArgs, { port: 80, status: "closed", ms: 1, error: null });
      send(callArgs, { port: 443, status: "open", ms: 2, error: null });
    });
    await frame();
    const rows = () =>
      [...host.querySelectorAll("#ports-table tbody tr")].map((r) => r.getAttribute("data-port"));
    expect(rows()).toEqual(["443", "80"]);
    expect($("#ports-progress")!.textContent).toBe("Testando 2 de 3… 1 abertas até agora.");
    await act(async () => {
      send(callArgs, { port: 22, status: "timeout", ms: null, error: null });
      finish([]);
    });
    await frame();
    expect(rows()).toEqual(["443", "22", "80"]);
    expect($("#ports-progress")!.textContent).toBe("3 portas testadas em 10.0.0.5, 1 abertas.");
    expect(host.textContent).toContain("sem resposta");
  });

  it("warns before more than 32 ports and then shows only the open ones", async () => {
    fake.handle("tool_port_check", () => []);
    await act(async () =>
      root.render(<PortCheckDialog props={{ host: "h" }} active close={() => undefined} />),
    );
    await type("#ports-list", "1-33");
    await act(async () => $("#ports-run")!.click());
    expect(host.textContent).toContain("Varredura de 33 portas");
    expect(fake.calls.some((c) => c.cmd === "tool_port_check")).toBe(false);
    await act(async () => (host.querySelector(".tools-warning input") as HTMLInputElement).click());
    await act(async () =>
      host.querySelector<HTMLButtonElement>(".tools-warning .primary")!.click(),
    );
    await frame();
    expect(fake.calls.filter((c) => c.cmd === "tool_port_check")).toHaveLength(1);
    expect(useWorkspaceStore.getState().workspace?.settings.tools.scanWarning).toBe(false);
    expect(host.textContent).toContain("Nenhuma porta aberta.");
  });

  it("refuses bad forms before sending anything", async () => {
    await act(async () =>
      root.render(<PortCheckDialog props={{}} active close={() => undefined} />),
    );
    await act(async () => $("#ports-run")!.click());
    expect(host.textContent).toContain("Informe o host.");
    await type("#ports-host", "h");
    await type("#ports-list", "22 70000");
    await act(async () => $("#ports-run")!.click());
    expect(host.textContent).toContain("Porta inválida: 70000");
    expect(fake.calls.some((c) => c.cmd === "tool_port_check")).toBe(false);
  });

  it("scans only private ranges and warns before every scan", async () => {
    let callArgs: Record<string, unknown> = {};
    fake.handle("tool_net_scan", (args) => {
      callArgs = args;
      send(args, { ip: "10.0.0.2", alive: true, ms: null, openPorts: [22, 443] });
      send(args, { ip: "10.0.0.1", alive: false, ms: null, openPorts: [] });
      return [];
    });
    await act(async () => root.render(<NetScanDialog props={{}} active close={() => undefined} />));
    await type("#netscan-range", "10.0.0.1 8.8.8.8");
    await act(async () => $("#netscan-run")!.click());
    expect(host.textContent).toContain("8.8.8.8 não é.");
    await type("#netscan-range", "10.0.0.1-2");
    await act(async () => $("#netscan-run")!.click());
    expect(host.textContent).toContain("Varredura de 2 endereços");
    await act(async () =>
      host.querySelector<HTMLButtonElement>(".tools-warning .primary")!.click(),
    );
    await frame();
    expect(callArgs).toMatchObject({
      ips: ["10.0.0.1", "10.0.0.2"],
      ports: [22, 80, 443, 3389, 5900],
    });
    const rows = [...host.querySelectorAll("#netscan-table tbody tr")];
    expect(rows.map((r) => r.getAttribute("data-ip"))).toEqual(["10.0.0.2"]);
    expect(rows[0]!.textContent).toContain("não responde22 SSH, 443 HTTPS");
    expect($("#netscan-progress")!.textContent).toBe("2 endereços testados, 1 ativos.");
    // Each row's actions are named buttons on one line, not three labelled ones.
    expect(
      [...rows[0]!.querySelectorAll("button")].map((b) => b.getAttribute("aria-label")),
    ).toEqual(["Nova conexão com este host…", "Testar portas deste host…", "Ping contínuo"]);
    expect(rows[0]!.querySelectorAll(".nowrap")).toHaveLength(4);

    // A new ask takes the last results away, a refused one too.
    await type("#netscan-range", "8.8.8.0/24");
    await act(async () => $("#netscan-run")!.click());
    expect(host.textContent).toContain("8.8.8.1 não é.");
    expect($("#netscan-table")).toBeNull();
    expect($("#netscan-progress")).toBeNull();
  });
});
