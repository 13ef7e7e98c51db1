import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { duplicateAndTell } from "./duplicate";

const conn = (id: string) => ({ ...newConnection("ssh"), id, name: id }) as ConnectionNode;

describe("duplicating a connection", () => {
  let fake: FakeBridge;
  let stored: Record<string, { hasPassword: boolean }>;
  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    useUiStore.setState({ toasts: [] });
    stored = {};
    fake.handle("workspace_save", () => null);
    fake.handle("secret_status", (args) =>
      Object.fromEntries(
        (args.ids as string[]).map((id) => [id, stored[id] ?? { hasPassword: false }]),
      ),
    );
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        {
          id: "p",
          name: "P",
          nodes: [
            conn("with"),
            conn("without"),
            { kind: "folder", id: "f", name: "F", children: [conn("inside")] },
          ],
        },
      ],
      settings: {},
    }));
    useWorkspaceStore.setState({ workspace: null });
    await useWorkspaceStore.getState().load();
  });
  afterEach(() => fake.uninstall());

  const toasts = () => useUiStore.getState().toasts.map((t) => t.kind);

  it.each([
    ["a connection with a stored password", "with", ["with"], ["info"]],
    ["a connection without one", "without", ["with"], []],
    ["a folder holding one", "f", ["inside"], ["info"]],
  ])("%s: the copy is made and the missing secret said", async (_name, id, withSecret, said) => {
    for (const s of withSecret) stored[s] = { hasPassword: true };
    const copy = await duplicateAndTell("p", id);
    expect(copy).not.toBeNull();
    expect(copy).not.toBe(id);
    expect(toasts()).toEqual(said);
  });
});
