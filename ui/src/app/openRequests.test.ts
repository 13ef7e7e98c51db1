import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useVaultStatusStore } from "../vault/vaultStatusStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { useTabStore } from "../tabs/tabStore";
import { newConnection } from "../connections/defaults";
import { clearOpenRequests, installOpenConnectionHandler } from "./openRequests";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("open-connection requests", () => {
  let fake: FakeBridge;
  let stop: () => void;
  const initialTabs = useTabStore.getState();

  beforeEach(() => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    clearOpenRequests();
    useTabStore.setState(initialTabs, true);
    useUiStore.setState({ toasts: [] });
    useWorkspaceStore.setState({ workspace: null });
    useVaultStatusStore.setState({ status: { exists: true, unlocked: false }, error: null });
    const conn = { ...newConnection("telnet"), id: "c1", name: "switch" };
    conn.telnet = { host: "sw", port: 23 };
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p", name: "P", nodes: [conn] }],
      settings: {},
    }));
    stop = installOpenConnectionHandler();
  });
  afterEach(() => {
    stop();
    fake.uninstall();
  });

  it("waits behind the lock screen and the workspace load instead of reporting a deleted connection", async () => {
    fake.__event("app://open-connection", "c1");
    await settle();
    expect(useTabStore.getState().tabs).toHaveLength(0);
    expect(useUiStore.getState().toasts).toEqual([]);
    await useWorkspaceStore.getState().load();
    expect(useTabStore.getState().tabs).toHaveLength(0); // still locked
    useVaultStatusStore.setState({ status: { exists: true, unlocked: true } });
    await settle();
    expect(useTabStore.getState().tabs.map((t) => t.title)).toEqual(["switch"]);
  });

  it("reports an id that names no connection once the workspace is there", async () => {
    useVaultStatusStore.setState({ status: { exists: true, unlocked: true } });
    await useWorkspaceStore.getState().load();
    fake.__event("app://open-connection", "gone");
    await settle();
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "A conexão deste atalho não existe mais (foi apagada ou o projeto foi removido).",
    ]);
  });
});
