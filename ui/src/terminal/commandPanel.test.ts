import { beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { toggleCommandPanel } from "./commandPanel";
import { usePaneUi } from "./paneStore";

describe("the command panel's button", () => {
  beforeEach(() => {
    useLanguageStore.getState().setPref("en");
    useUiStore.setState({ toasts: [] });
    usePaneUi.setState({ commandsOpen: false });
    useWorkspaceStore.setState({ workspace: null });
  });

  it("tells how to add a command when the connection has none, and leaves the panel", () => {
    const bare = { ...newConnection("ssh"), id: "a", name: "a" };
    toggleCommandPanel(bare);
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "This connection has no commands. Add them in the connection's \"Commands\" tab, or as the project's shared commands.",
    ]);
    expect(usePaneUi.getState().commandsOpen).toBe(false);
  });

  it("opens the panel of a connection with a command", () => {
    const withOne = {
      ...newConnection("ssh"),
      id: "b",
      name: "b",
      commands: [{ id: "c", name: "uptime", command: "uptime", run: true }],
    };
    toggleCommandPanel(withOne);
    expect(useUiStore.getState().toasts).toEqual([]);
    expect(usePaneUi.getState().commandsOpen).toBe(true);
  });
});
