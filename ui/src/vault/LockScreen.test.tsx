import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { LockScreen } from "./LockScreen";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function typeInto(el: HTMLInputElement, text: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

describe("the lock screen's checks", () => {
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
  const $ = <T extends Element>(sel: string) => host.querySelector(sel) as T;

  it("drops the mismatch line as soon as the fields match, and sends nothing meanwhile", async () => {
    act(() => root.render(<LockScreen mode="create" />));
    act(() => typeInto($("#lock-password"), "long enough 1"));
    act(() => typeInto($("#lock-confirm"), "long enough 2"));
    expect($("#lock-error").textContent).toBe(""); // nothing before the first try
    await act(async () => $<HTMLButtonElement>("#lock-submit").click());
    expect($("#lock-error").textContent).toBe("As senhas não conferem.");
    act(() => typeInto($("#lock-confirm"), "long enough 1"));
    expect($("#lock-error").textContent).toBe("");
    expect(fake.calls.some((c) => c.cmd === "vault_create")).toBe(false);
  });
});
