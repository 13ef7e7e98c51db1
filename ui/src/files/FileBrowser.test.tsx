import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import type { RemoteEntry } from "../ipc/files";
import { useUiStore } from "../shell/uiStore";
import { type Tab, resetTabMemory, useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { FilesSidebar } from "./FilesSidebar";
import { useFilesStore } from "./filesStore";
import { serverSession, sidebarTarget } from "./sidebar";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const entry = (name: string, isDir = false): RemoteEntry => ({
  name,
  path: `/home/u/www/${name}`,
  kind: isDir ? "dir" : "file",
  isDir,
  size: 2048,
  modified: 1_700_000_000,
  permissions: isDir ? "drwxr-xr-x" : "-rw-r--r--",
});
const kWww = [
  entry("file10"),
  entry("b", true),
  entry(".hidden"),
  entry("file2"),
  entry("A", true),
];
const tabsInitial = useTabStore.getState();
const filesInitial = useFilesStore.getState();

describe("the files side view", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  const terminal: Tab = {
    kind: "terminal",
    id: "T",
    connectionId: "c1",
    title: "web",
    status: "connected",
    sessionId: "s1",
  };

  beforeEach(async () => {
    fake = installFakeBridge();
    resetAvailable();
    useLanguageStore.getState().setPref("pt");
    resetTabMemory();
    useTabStore.setState(tabsInitial, true);
    useFilesStore.setState(filesInitial, true);
    useUiStore.setState({ toasts: [], confirmReq: null, promptReq: null });
    const ssh = {
      ...newConnection("ssh"),
      id: "c1",
      name: "web",
      files: { remoteDir: "~/www", localDir: "/home/me" },
    };
    const shellConn = { ...newConnection("telnet"), id: "c2", name: "sw" };
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p", name: "P", nodes: [ssh, shellConn] }],
      settings: { sftp: { showHidden: false } },
    }));
    fake.handle("workspace_save", () => null);
    fake.handle("sftp_home", () => "/home/u");
    fake.handle("sftp_list", (a) => {
      if (a.path === "/home/u/www") return { path: "/home/u/www", entries: kWww };
      if (a.path === "/home/u") return { path: "/home/u", entries: [entry("www", true)] };
      throw "sem acesso";
    });
    await reloadWorkspace();
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
  });

  const show = async (tabs: Tab[], activeId: string) => {
    useTabStore.setState({ tabs, activeId });
    await act(async () => root.render(<FilesSidebar />));
    for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
  };
  const rows = () => [...host.querySelectorAll<HTMLElement>(".fb-row[data-name]")];
  const names = () => rows().map((r) => r.dataset.name);
  const selected = () =>
    rows()
      .filter((r) => r.classList.contains("selected"))
      .map((r) => r.dataset.name);
  const status = () => host.querySelector(".fb-status")?.textContent;
  const list = () => host.querySelector(".fb-list") as HTMLElement;
  const key = async (k: string, init: KeyboardEventInit = {}) =>
    act(async () => {
      list().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, ...init }));
      await new Promise((r) => setTimeout(r, 0));
    });

  it("opens the terminal's session at the connection's folder, sorted, hidden entries left out", async () => {
    await show([terminal], "T");
    expect(host.querySelector(".files-sidebar-title")?.textContent).toBe("ARQUIVOS — web");
    expect(fake.calls.filter((c) => c.cmd === "sftp_list").map((c) => c.args)).toEqual([
      { sessionId: "s1", path: "/home/u/www" },
    ]);
    expect(names()).toEqual(["A", "b", "file2", "file10"]);
    expect(status()).toBe("4 item(ns)");
    expect(host.querySelector(".fb-parent")).not.toBeNull();
    expect(rows()[2]?.querySelector(".fb-size")?.textContent).toBe("2 KB");
  });

  it("selects with clicks and keys, types ahead, and goes up with Backspace", async () => {
    await show([terminal], "T");
    act(() => rows()[1]?.click());
    expect(selected()).toEqual(["b"]);
    expect(status()).toBe("4 item(ns) · 1 selecionado(s)");
    await key("ArrowDown");
    expect(selected()).toEqual(["file2"]);
    await key("End");
    expect(selected()).toEqual(["file10"]);
    await key("a", { ctrlKey: true });
    expect(selected()).toHaveLength(4);
    await key("Home");
    await key("f");
    expect(selected()).toEqual(["file2"]);
    await key("f");
    expect(selected()).toEqual(["file10"]);
    await key("Backspace");
    expect(fake.calls.filter((c) => c.cmd === "sftp_list").at(-1)?.args.path).toBe("/home/u");
    expect(names()).toEqual(["www"]);
  });

  it("opens the single selected folder with Enter and sorts by a clicked column", async () => {
    await show([terminal], "T");
    act(() => (host.querySelector("[data-sort='name']") as HTMLElement).click());
    expect(names()).toEqual(["b", "A", "file10", "file2"]);
    act(() => rows()[1]?.click());
    await key("Enter");
    expect(fake.calls.filter((c) => c.cmd === "sftp_list").at(-1)?.args.path).toBe("/home/u/www/A");
  });

  it("falls back to the home folder with a notice when the start folder cannot be listed", async () => {
    const conn = useWorkspaceStore.getState().workspace?.projects[0]?.nodes[0] as ConnectionNode;
    conn.files = { remoteDir: "/nope" };
    await show([terminal], "T");
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "Não foi possível abrir a pasta inicial /nope (sem acesso). Abrindo a pasta do usuário.",
    ]);
    expect(names()).toEqual(["www"]);
  });

  it("refuses a bad folder name and renames with F2 into the same folder", async () => {
    await show([terminal], "T");
    fake.handle("sftp_rename", () => null);
    const answers = ["a/b", "  novo.txt "];
    const stop = useUiStore.subscribe((s) => {
      if (s.promptReq) s.promptReq.resolve({ value: answers.shift() ?? "", save: false });
    });
    try {
      await act(async () =>
        (host.querySelector("[data-action='new-folder']") as HTMLElement).click(),
      );
      expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual(["Nome de pasta inválido."]);
      expect(fake.calls.some((c) => c.cmd === "sftp_mkdir")).toBe(false);
      act(() => rows()[2]?.click());
      await key("F2");
    } finally {
      stop();
    }
    expect(fake.calls.find((c) => c.cmd === "sftp_rename")?.args).toEqual({
      sessionId: "s1",
      from: "/home/u/www/file2",
      to: "/home/u/www/novo.txt",
    });
  });

  it("draws only the rows in sight of a huge folder, and keys scroll to rows not drawn yet", async () => {
    const count = 100_000;
    const big = Array.from({ length: count }, (_, i) => entry(`f${String(i).padStart(6, "0")}`));
    big.push(entry("zeta"), entry("sub", true));
    fake.handle("sftp_list", (a) => ({ path: a.path, entries: big }));
    // Ten rows in sight: jsdom lays nothing out.
    const inSight = 10;
    const height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight");
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("fb-list") ? inSight * 24 : 0;
      },
    });
    try {
      await show([terminal], "T");
      const total = count + 2;
      expect(list().dataset.rows).toBe(String(total));
      expect(status()).toBe("100002 item(ns)");
      // The ".." row, then the folder, then the files; the rows in sight and five more.
      expect(names()).toEqual(["sub", ...big.slice(0, inSight + 4).map((e) => e.name)]);
      const lead = 24;
      // Which entries are drawn and whether the selected one is wholly in sight.
      const inView = () => {
        const row = rows().find((r) => r.classList.contains("selected"));
        const top = lead + Number(row?.dataset.index) * 24;
        return top >= list().scrollTop && top + 24 <= list().scrollTop + inSight * 24;
      };

      act(() => rows()[1]?.click());
      await key("End");
      expect(selected()).toEqual(["zeta"]);
      expect(list().scrollTop).toBe(lead + total * 24 - inSight * 24);
      expect(inView()).toBe(true);
      expect(rows().length).toBeLessThanOrEqual(inSight + 10);

      await key("PageUp");
      expect(selected()).toEqual(["f099990"]);
      expect(inView()).toBe(true);
      await key("PageUp");
      expect(selected()).toEqual(["f099980"]);
      expect(inView()).toBe(true);

      // Scrolled by hand to the middle, then moved below what was drawn there.
      act(() => {
        list().scrollTop = lead + 50_000 * 24;
        list().dispatchEvent(new Event("scroll"));
      });
      expect(names()[0]).toBe("f049994");
      act(() => rows()[6]?.click());
      expect(selected()).toEqual(["f050000"]);
      for (let i = 0; i < 30; i++) await key("ArrowDown");
      await key("PageDown");
      expect(selected()).toEqual(["f050040"]);
      expect(inView()).toBe(true);
      expect(rows().length).toBeLessThanOrEqual(inSight + 10);

      // Shift extends from the anchor over rows never drawn.
      act(() => {
        list().scrollTop = lead + 60_000 * 24;
        list().dispatchEvent(new Event("scroll"));
      });
      act(() =>
        rows()
          .find((r) => r.dataset.name === "f060000")
          ?.dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })),
      );
      expect(status()).toBe("100002 item(ns) · 9961 selecionado(s)");

      await key("z");
      expect(selected()).toEqual(["zeta"]);
      expect(inView()).toBe(true);
      await key("Home");
      expect(selected()).toEqual(["sub"]);
      expect(list().scrollTop).toBe(0);
      await key("a", { ctrlKey: true });
      expect(status()).toBe("100002 item(ns) · 100002 selecionado(s)");
      expect(rows().every((r) => r.classList.contains("selected"))).toBe(true);
    } finally {
      if (height) Object.defineProperty(HTMLElement.prototype, "clientHeight", height);
    }
  });

  it("says why there is no listing", async () => {
    const text = () => host.querySelector(".files-sidebar")?.textContent ?? "";
    await show([{ ...terminal, status: "connecting", sessionId: undefined }], "T");
    expect(text()).toContain("Conectando…");
    await show([{ ...terminal, status: "closed" }], "T");
    expect(text()).toContain("Sessão desconectada. Reconecte para ver os arquivos.");
    await show(
      [{ kind: "terminal", id: "X", connectionId: "c2", title: "sw", status: "connected" }],
      "X",
    );
    expect(text()).toContain("Abra uma sessão SSH para navegar pelos arquivos do servidor.");
  });
});

describe("which server tab the side view follows", () => {
  const server = (id: string, over: Partial<Tab> = {}): Tab => ({
    kind: "files",
    id,
    title: id,
    connectionId: "c",
    status: "connected",
    sessionId: `s-${id}`,
    ...over,
  });
  const editor = (ownerTabId?: string): Tab => ({
    kind: "editor",
    id: "E",
    title: "x",
    file: { type: "remote", connectionId: "c", host: "h", path: "/x", ownerTabId },
  });
  const isServer = (t: Tab) => t.kind === "files";

  it.each([
    ["the active server tab", [server("A"), server("B")], "B", null, "B"],
    [
      "the owner of the active remote editor",
      [server("A"), server("B"), editor("A")],
      "E",
      "B",
      "A",
    ],
    [
      "the last shown while another tab is active",
      [server("A"), server("B"), editor()],
      "E",
      "B",
      "B",
    ],
    ["nothing once the last shown is closed", [server("A"), editor()], "E", "B", undefined],
  ] as const)("%s", (_what, tabs, active, last, want) => {
    expect(sidebarTarget(tabs, active, last, isServer)?.id).toBe(want);
  });

  it("finds the session of a remote file: its owner first, then any connected tab", () => {
    const tabs = [server("A", { status: "closed" }), server("B"), server("C")];
    expect(serverSession(tabs, { connectionId: "c", ownerTabId: "C" })).toBe("s-C");
    expect(serverSession(tabs, { connectionId: "c", ownerTabId: "A" })).toBe("s-B");
    expect(serverSession(tabs, { connectionId: "other" })).toBeNull();
  });
});
