import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, installFakeBridge, refusal } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { registerTabContent } from "../shell/tabContent";
import { useUiStore } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { resetTabMemory, tabTitle, useTabStore } from "./tabStore";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function ssh(id: string, auth: "agent" | "password" = "agent"): ConnectionNode {
  const n = newConnection("ssh");
  return {
    ...n,
    id,
    name: id,
    ssh: { ...n.ssh!, host: `${id}.lan`, username: "u", auth: { method: auth } },
  };
}

describe("tabStore", () => {
  let fake: FakeBridge;
  const tabs = () => useTabStore.getState();
  const initial = useTabStore.getState();

  beforeEach(async () => {
    registerTabContent("terminal", () => null);
    fake = installFakeBridge();
    resetAvailable(new Set(["tunnel_start", "tunnel_stop"]));
    useLanguageStore.getState().setPref("pt");
    localStorage.clear();
    resetTabMemory();
    useTabStore.setState(initial, true);
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        {
          id: "p",
          name: "P",
          nodes: [
            ssh("a"),
            ssh("b"),
            ssh("pw", "password"),
            (() => {
              const db = newConnection("db");
              return { ...db, id: "db1", name: "db1", db: { ...db.db!, username: "u" } };
            })(),
            {
              ...newConnection("shell"),
              id: "sh",
              name: "sh",
              shell: { program: "/opt/x", args: "-y" },
            },
          ],
          tunnels: [
            {
              id: "t",
              name: "T",
              kind: "local",
              sshConnectionId: "pw",
              bindHost: "127.0.0.1",
              bindPort: 1,
              destHost: "x",
              destPort: 2,
            },
          ],
        },
      ],
      settings: {},
      tabGroups: [
        { id: "g", name: "G", connectionIds: ["a", "a", "gone"] },
        { id: "dead", name: "Dead", connectionIds: ["gone1", "gone2"] },
      ],
    }));
    fake.handle("workspace_save", () => null);
    fake.handle("secret_status", () => ({}));
    fake.handle("local_shells", () => [{ id: "bash", name: "bash", program: "bash", args: "-l" }]);
    useWorkspaceStore.setState({ workspace: null });
    await useWorkspaceStore.getState().load();
  });
  afterEach(() => {
    fake.uninstall();
    useUiStore.setState({ toasts: [], promptReq: null, confirmReq: null });
  });

  it("numbers a second tab of the same connection", async () => {
    await tabs().openConnection("a");
    await tabs().openConnection("a");
    expect(tabs().tabs.map((t) => [t.title, t.kind, t.status])).toEqual([
      ["a", "terminal", "connecting"],
      ["a (2)", "terminal", "connecting"],
    ]);
    expect(await tabs().openConnection("nothing")).toBeNull();
  });

  it("shows the titles it made in the language of the moment, names as they are", async () => {
    await tabs().openConnection("a");
    tabs().openVaultTab();
    tabs().openNotesTab();
    tabs().openTunnelsTab();
    tabs().openPingTab("10.0.0.1");
    tabs().openHealthTab("a");
    const first = tabs().openEditor({ type: "untitled" });
    tabs().openEditor({ type: "untitled" });
    tabs().openDiff({ type: "untitled" }, { type: "untitled" });
    const shown = () => tabs().tabs.map(tabTitle);
    expect(shown()).toEqual([
      "a",
      "Cofre de senhas",
      "Notas",
      "Túneis",
      "Ping 10.0.0.1",
      "Saúde a",
      "Sem título",
      "Sem título 2",
      "Comparar",
    ]);
    useLanguageStore.getState().setPref("en");
    expect(shown()).toEqual([
      "a",
      "Password vault",
      "Notes",
      "Tunnels",
      "Ping 10.0.0.1",
      "Health a",
      "Untitled",
      "Untitled 2",
      "Compare",
    ]);
    // an untitled editor saved under a name keeps that name in every language
    tabs().updateTab(first!, { title: "notas.txt" });
    tabs().closeTab(tabs().tabs.at(-2)!.id);
    expect(tabTitle(tabs().tabs.find((t) => t.id === first)!)).toBe("notas.txt");
    tabs().openEditor({ type: "untitled" });
    expect(shown().at(-1)).toBe("Untitled");
    useLanguageStore.getState().setPref("pt");
  });

  it("reopens a group's duplicate entries once and reports missing ones", async () => {
    await tabs().openTabGroup("g");
    expect(tabs().tabs.map((t) => [t.title, t.groupKey])).toEqual([
      ["a", "g"],
      ["a (2)", "g"],
    ]);
    tabs().closeTab(tabs().tabs[1]!.id);
    await tabs().openTabGroup("g");
    expect(tabs().tabs).toHaveLength(2);
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      '1 conexão(ões) do grupo "G" não existem mais.',
      '1 conexão(ões) do grupo "G" não existem mais.',
    ]);
  });

  it("a group whose connections are all gone opens nothing and stays closed", async () => {
    await tabs().openTabGroup("dead");
    expect(tabs().openGroups).toEqual([]);
    expect(tabs().currentGroup).toBeNull();
    expect(useUiStore.getState().toasts.at(-1)?.text).toBe(
      '2 conexão(ões) do grupo "Dead" não existem mais.',
    );
  });

  it("asks before running a stored local program and remembers the approval", async () => {
    const opening = tabs().openConnection("sh");
    await settle();
    await settle();
    expect(useUiStore.getState().confirmReq?.detail).toBe("/opt/x -y");
    useUiStore.getState().confirmReq?.resolve("confirm", false);
    expect(await opening).not.toBeNull();
    await tabs().openConnection("sh");
    expect(tabs().tabs).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem("pallwyn.shellApproved")!)).toEqual(["sh|/opt/x|-y"]);
  });

  it("editor tabs tell files apart by exact path", () => {
    const one = tabs().openEditor({ type: "local", path: "/tmp/A.txt" });
    const two = tabs().openEditor({ type: "local", path: "/tmp/a.txt" });
    expect(one).not.toBe(two);
    expect(tabs().openEditor({ type: "local", path: "/tmp/A.txt" })).toBe(one);
    tabs().openEditor({ type: "untitled" });
    tabs().openEditor({ type: "untitled" });
    expect(tabs().tabs.map((t) => t.title)).toEqual([
      "A.txt",
      "a.txt",
      "Sem título",
      "Sem título 2",
    ]);
  });

  // What "Connect again" / Enter does after a failure depends on the error's kind only: the
  // English and Portuguese texts of a refusal ask alike, a refusal's text without the kind does not.
  it.each([
    ["pt", "autenticação recusada para u@pw.lan", "auth_refused", true],
    ["en", "authentication refused for u@pw.lan", "auth_refused", true],
    ["en", "authentication refused for u@pw.lan", "other", false],
    ["pt", "tempo esgotado ao conectar em pw.lan:22", "timeout", false],
  ] as const)(
    "retry in %s after %j (%s) asks for the password: %s",
    async (lang, error, kind, asks) => {
      useLanguageStore.getState().setPref(lang);
      fake.handle("secret_status", () => ({ pw: { hasPassword: true } }));
      const id = (await tabs().openConnection("pw"))!;
      tabs().updateTab(id, { status: "error", error, errorKind: kind });
      const retried = tabs().retry(id);
      for (let i = 0; i < 5 && !useUiStore.getState().promptReq; i++) await settle();
      const prompt = useUiStore.getState().promptReq;
      expect(prompt !== null).toBe(asks);
      prompt?.resolve({ value: "again", save: false });
      await retried;
      const tab = tabs().tabs.find((t) => t.id === id)!;
      expect(tab.status).toBe("connecting");
      expect(tab.secret).toEqual(asks ? { password: "again" } : undefined);
    },
  );

  it("opens a tab this build cannot show without asking for its password first", async () => {
    const opened = await tabs().openConnection("db1");
    expect(useUiStore.getState().promptReq).toBeNull();
    expect(fake.calls.some((c) => c.cmd === "secret_status")).toBe(false);
    expect(tabs().tabs.find((t) => t.id === opened)?.kind).toBe("db");
  });

  it("a new error without a kind drops the old one's kind", async () => {
    fake.handle("secret_status", () => ({ pw: { hasPassword: true } }));
    const id = (await tabs().openConnection("pw"))!;
    tabs().updateTab(id, { status: "error", error: "x", errorKind: "auth_refused" });
    tabs().updateTab(id, { status: "error", error: "y" });
    expect(tabs().tabs.find((t) => t.id === id)?.errorKind).toBeUndefined();
  });

  it("forgets a tunnel password refused by the server, so the next start asks again", async () => {
    let attempts = 0;
    fake.handle("tunnel_start", () => {
      attempts++;
      throw refusal("auth_refused", "SSH: autenticação recusada");
    });
    const answer = async () => {
      for (let i = 0; i < 10 && !useUiStore.getState().promptReq; i++) await settle();
      useUiStore.getState().promptReq?.resolve({ value: "wrong", save: false });
    };
    const first = tabs().startTunnel("p", "t");
    await answer();
    await first;
    expect(tabs().tunnels.t?.status).toBe("error");
    const second = tabs().startTunnel("p", "t");
    await answer();
    await second;
    expect(attempts).toBe(2);
    const prompts = fake.calls.filter((c) => c.cmd === "secret_status").length;
    expect(prompts).toBe(2);
    const sent = fake.calls.filter((c) => c.cmd === "tunnel_start").map((c) => c.args.secret);
    expect(sent).toEqual([{ password: "wrong" }, { password: "wrong" }]);
  });

  it("asks nothing and sends nothing to start a tunnel in a build without tunnels", async () => {
    resetAvailable(new Set(["secret_status"]));
    await tabs().startTunnel("p", "t");
    expect(useUiStore.getState().promptReq).toBeNull();
    expect(fake.calls.map((c) => c.cmd)).not.toContain("tunnel_start");
    expect(useUiStore.getState().toasts).toEqual([]);
  });

  it("asks before closing an unsaved draft with tabs and closes it without saving", async () => {
    const draft = tabs().newDraftGroup();
    await tabs().openConnection("a");
    expect(tabs().tabs[0]?.groupKey).toBe(draft);
    const closing = tabs().closeGroup(draft);
    await settle();
    const req = useUiStore.getState().confirmReq;
    expect(req?.message).toBe(
      "O grupo novo ainda não foi salvo. Salvar como um grupo de abas antes de fechar?",
    );
    req?.resolve("alt", false);
    expect(await closing).toBe(true);
    expect(tabs().tabs).toEqual([]);
    expect(tabs().openGroups).toEqual([]);
    expect(tabs().drafts).toEqual({});
  });

  it("closing the last tab of the current saved group goes to the neighbour", async () => {
    await tabs().openConnection("b");
    await tabs().openTabGroup("g");
    expect(tabs().currentGroup).toBe("g");
    for (const t of tabs().groupTabs()) tabs().closeTab(t.id);
    expect(tabs().currentGroup).toBeNull();
    expect(
      tabs()
        .groupTabs()
        .map((t) => t.title),
    ).toEqual(["b"]);
  });
});

describe("tunnels started by tabs", () => {
  let fake: FakeBridge;
  const initial = useTabStore.getState();
  beforeEach(async () => {
    fake = installFakeBridge();
    resetAvailable(new Set(["tunnel_start", "tunnel_stop"]));
    resetTabMemory();
    useTabStore.setState(initial, true);
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        {
          id: "p",
          name: "P",
          nodes: [ssh("a")],
          tunnels: [
            {
              id: "t",
              name: "T",
              kind: "dynamic",
              sshConnectionId: "a",
              bindHost: "127.0.0.1",
              bindPort: 1080,
            },
          ],
        },
      ],
      settings: {},
    }));
    fake.handle("tunnel_start", () => null);
    fake.handle("tunnel_stop", () => null);
    useWorkspaceStore.setState({ workspace: null });
    await useWorkspaceStore.getState().load();
  });
  afterEach(() => fake.uninstall());

  it("stops a tunnel a tab started with stop-on-close when its last user closes", async () => {
    const s = () => useTabStore.getState();
    const one = s().openEditor({ type: "untitled" });
    const two = s().openEditor({ type: "untitled" });
    await s().startTunnelForTab(one, "p", "t", true);
    await s().startTunnelForTab(two, "p", "t", true);
    expect(fake.calls.filter((c) => c.cmd === "tunnel_start")).toHaveLength(1);
    s().closeTab(one);
    expect(fake.calls.some((c) => c.cmd === "tunnel_stop")).toBe(false);
    s().closeTab(two);
    await settle();
    expect(fake.calls.filter((c) => c.cmd === "tunnel_stop").map((c) => c.args)).toEqual([
      { tunnelId: "t" },
    ]);
  });

  it("leaves a tunnel running that was started by hand", async () => {
    const s = () => useTabStore.getState();
    await s().startTunnel("p", "t");
    const tab = s().openEditor({ type: "untitled" });
    await s().startTunnelForTab(tab, "p", "t", true);
    s().closeTab(tab);
    await settle();
    expect(fake.calls.some((c) => c.cmd === "tunnel_stop")).toBe(false);
    expect(s().tunnels.t?.status).toBe("active");
  });
});
