import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { type FakeBridge, installFakeBridge } from "./ipc/fakeBridge";
import { useLanguageStore } from "./stores/languageStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("App", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    fake = installFakeBridge();
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    fake.uninstall();
    useLanguageStore.getState().setPref("auto");
  });

  const info = () => host.querySelector<HTMLElement>("#app-info");

  it("shows the back end's version and exposes it for end-to-end tests", async () => {
    useLanguageStore.getState().setPref("pt");
    fake.handle("app_info", () => ({
      version: "0.16.0",
      buildDate: "2026-12-01",
      os: "linux",
      arch: "x86_64",
    }));
    let firstRender = 0;
    await act(async () => root.render(<App onFirstRender={() => firstRender++} />));
    expect(firstRender).toBe(1);
    expect(info()?.dataset.version).toBe("0.16.0");
    expect(info()?.textContent).toBe("Versão 0.16.0");
    act(() => useLanguageStore.getState().setPref("en"));
    expect(info()?.textContent).toBe("Version 0.16.0");
  });

  it("shows the error text when app_info fails", async () => {
    fake.handle("app_info", () => {
      throw "Erro de E/S: sem acesso";
    });
    await act(async () => root.render(<App />));
    expect(info()?.dataset.version).toBeUndefined();
    expect(info()?.dataset.error).toBe("Erro de E/S: sem acesso");
    expect(info()?.textContent).toBe("Erro de E/S: sem acesso");
  });
});
