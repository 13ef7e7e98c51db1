import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { TabArea } from "./TabArea";
import { resetTabMemory, useTabStore } from "./tabStore";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("TabArea", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  const initial = useTabStore.getState();
  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    resetTabMemory();
    useTabStore.setState(initial, true);
    const rdp = { ...newConnection("rdp"), id: "r", name: "win" };
    const telnet = { ...newConnection("telnet"), id: "t", name: "sw" };
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p", name: "P", nodes: [rdp, telnet] }],
      settings: {},
    }));
    await reloadWorkspace();
    ({ host, root } = mountHost());
    await act(async () => root.render(<TabArea />));
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
  });

  const shown = () =>
    [...host.querySelectorAll<HTMLElement>(".tab-content")]
      .filter((e) => !e.hidden)
      .map((e) => e.textContent);

  it("shows the welcome screen without tabs and a tab that says its screen comes later", async () => {
    expect(host.querySelector("#welcome")).not.toBeNull();
    await act(async () => void (await useTabStore.getState().openConnection("r")));
    expect(host.querySelector("#welcome")).toBeNull();
    expect(host.querySelector("[data-tab-kind='rdp']")?.textContent).toContain(
      "Esta aba ainda não está disponível nesta versão.",
    );
  });

  it("keeps every screen mounted and shows two side by side in a split", async () => {
    await act(async () => void (await useTabStore.getState().openConnection("r")));
    await act(async () => void (await useTabStore.getState().openConnection("t")));
    expect(host.querySelectorAll(".tab-content")).toHaveLength(2);
    expect(shown()).toHaveLength(1);
    act(() => useTabStore.getState().setLayout("cols2"));
    expect(shown()).toHaveLength(2);
    expect(host.querySelectorAll(".pane-header")).toHaveLength(2);
    act(() => useTabStore.getState().tabs[0] && useTabStore.getState().closePane(0));
    expect(useTabStore.getState().layout).toBe("single");
    expect(shown()).toHaveLength(1);
  });
});
