import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useTabStore } from "../tabs/tabStore";
import { MtrTab } from "./MtrTab";
import { PingTab } from "./PingTab";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the ping and route tabs", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
  });

  it("starts at once, counts answers and losses, and stops on a failing command", async () => {
    const answers = [
      { ip: "10.0.0.5", ms: 3, ttl: 64, error: null },
      { ip: "10.0.0.5", ms: null, ttl: null, error: null },
    ];
    let n = 0;
    fake.handle("tool_ping", () => {
      const a = answers[n++];
      if (!a) throw "não foi possível resolver x";
      return a;
    });
    const id = useTabStore.getState().openPingTab("10.0.0.5");
    await act(async () => root.render(<PingTab tabId={id} />));
    const stat = (k: string) => host.querySelector(`[data-stat="${k}"] b`)!.textContent;
    // Until the failing third command ends the run (the guard only stops a broken case).
    const runLabel = () => host.querySelector(".ping-run")!.textContent;
    for (let i = 0; i < 200 && runLabel() !== "Iniciar"; i++) {
      await act(async () => new Promise((r) => setTimeout(r, 50)));
    }
    expect(stat("sent")).toBe("2");
    expect(stat("received")).toBe("1");
    expect(stat("loss")).toBe("50%");
    const lines = [...host.querySelectorAll(".ping-lines > div")].map((d) => d.textContent ?? "");
    expect(lines[0]).toMatch(/Resposta de 10\.0\.0\.5: tempo=3 ms TTL=64$/);
    expect(lines[1]).toMatch(/Esgotado o tempo limite \(10\.0\.0\.5\)$/);
    expect(lines[2]).toMatch(/não foi possível resolver x$/);
    expect(runLabel()).toBe("Iniciar");
    expect(fake.calls.find((c) => c.cmd === "tool_ping")?.args).toEqual({
      host: "10.0.0.5",
      timeoutMs: 1000,
    });
  }, 10000);

  const $ = (sel: string) => host.querySelector<HTMLElement>(sel);
  const until = async (what: () => boolean) => {
    for (let i = 0; i < 100 && !what(); i++) {
      await act(async () => new Promise((r) => setTimeout(r, 30)));
    }
    expect(what()).toBe(true);
  };
  const hops = () =>
    [...host.querySelectorAll(".mtr-table tbody tr")].map((r) =>
      [...r.children].slice(0, 2).map((c) => c.textContent),
    );

  it("starts at once, stops at the hop that reaches the host, names hops, and starts anew on another host", async () => {
    fake.handle("tool_resolve", (a) => (a.host === "dest" ? "10.0.0.3" : "10.0.0.2"));
    fake.handle("tool_mtr_probe", (a) => {
      const ttl = a.ttl as number;
      const dest = a.ip as string;
      const reached = dest === "10.0.0.3" ? ttl === 3 : ttl === 2;
      return { ip: reached ? dest : `10.9.9.${ttl}`, ms: ttl, reached, error: null };
    });
    fake.handle("tool_reverse_dns", (a) => (a.ip === "10.9.9.1" ? "gw.lan" : null));
    const id = useTabStore.getState().openMtrTab("dest");
    await act(async () => root.render(<MtrTab tabId={id} />));
    await until(() => hops()[0]?.[1] === "gw.lan (10.9.9.1)");
    expect(hops()).toEqual([
      ["1", "gw.lan (10.9.9.1)"],
      ["2", "10.9.9.2"],
      ["3", "10.0.0.3"],
    ]);
    expect($(".mtr-status")!.textContent).toMatch(/^Destino 10\.0\.0\.3 · \d+ rodada\(s\)$/);

    await act(async () => $(".mtr-run")!.click());
    expect($(".mtr-run")!.textContent).toBe("Iniciar");
    await act(async () => {
      const input = host.querySelector<HTMLInputElement>(".mtr-host")!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(
        input,
        "near",
      );
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => $(".mtr-run")!.click());
    await until(() => hops().length === 2);
    expect(hops()).toEqual([
      ["1", "gw.lan (10.9.9.1)"],
      ["2", "10.0.0.2"],
    ]);
    expect(useTabStore.getState().tabs.find((t) => t.id === id)?.title).toBe("Rota near");
    await act(async () => $(".mtr-run")!.click());
  }, 10000);
});
