import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import { ConfirmDialog } from "./Overlays";
import { type ConfirmOptions, ui, useUiStore } from "./uiStore";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  useLanguageStore.getState().setPref("pt");
  ({ host, root } = mountHost());
  act(() => root.render(<ConfirmDialog />));
});
afterEach(() => {
  act(() => useUiStore.getState().confirmReq?.resolve("cancel", false));
  unmountHost(host, root);
});

describe("a confirmation's first focus", () => {
  it.each<[string, Partial<ConfirmOptions>, string]>([
    ["a dangerous act, as the cookie wipe asks it", { danger: true }, "Cancelar"],
    ["a dangerous act that names its focus", { danger: true, focusCancel: true }, "Cancelar"],
    ["a harmless act", {}, "Apagar"],
    ["a harmless act that wants the cancel", { focusCancel: true }, "Cancelar"],
  ])("%s starts on %s", (_name, options, focused) => {
    act(() => void ui().confirm({ title: "t", message: "m", confirmLabel: "Apagar", ...options }));
    expect(document.activeElement?.textContent).toBe(focused);
  });
});
