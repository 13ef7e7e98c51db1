import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ChannelRef } from "../ipc/bridgeTypes";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { ColorField } from "./ColorField";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("ColorField", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  const agent = navigator.userAgent;
  const setAgent = (ua: string) =>
    Object.defineProperty(navigator, "userAgent", { value: ua, configurable: true });

  beforeEach(() => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
    setAgent(agent);
  });

  it("shows no eyedropper here", async () => {
    setAgent("Mozilla/5.0 (X11; Linux x86_64)");
    await act(async () => root.render(<ColorField value="#c5c5c5" onChange={() => undefined} />));
    expect(host.querySelector("button")).toBeNull();
  });

  it("previews hovered colours and applies the picked one where a picker exists", async () => {
    setAgent("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
    let answer: (v: string | null) => void = () => undefined;
    fake.handle("pick_screen_color", (args) => {
      fake.channels.get((args.onHover as ChannelRef).__channel)!.onmessage!("#123456");
      return new Promise((r) => (answer = r));
    });
    const picked: string[] = [];
    await act(async () =>
      root.render(<ColorField value="#c5c5c5" onChange={(c) => picked.push(c)} />),
    );
    await act(async () => host.querySelector("button")!.click());
    expect(host.querySelector("input")!.value).toBe("#123456");
    expect(host.textContent).toContain("Clique na tela… (Esc cancela)");
    await act(async () => answer("#abcdef"));
    expect(picked).toEqual(["#abcdef"]);
  });
});
