import { act } from "react";
import { type Root, createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import { useLanguageStore } from "../i18n/languageStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { resetTabMemory, useTabStore } from "../tabs/tabStore";
import { FilesTab } from "./FilesTab";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tabsInitial = useTabStore.getState();
const kUuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("a files tab", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  let answers: Array<{ ok: (v: null) => void; fail: (e: string) => void }> = [];

  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    resetTabMemory();
    useTabStore.setState(tabsInitial, true);
    answers = [];
    const sftp = { ...newConnection("sftp"), id: "c1", name: "arquivos" };
    sftp.ssh = { ...sftp.ssh!, host: "10.0.0.5", username: "u", auth: { method: "agent" } };
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p", name: "P", nodes: [sftp] }],
      settings: {},
    }));
    fake.handle("files_connect", () => new Promise((ok, fail) => answers.push({ ok, fail })));
    fake.handle("files_disconnect", () => null);
    fake.handle("sftp_home", () => "/home/u");
    fake.handle("sftp_list", () => ({ path: "/home/u", entries: [] }));
    await reloadWorkspace();
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
  });

  const sessions = (cmd: string) =>
    fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args.sessionId as string);
  const settle = async () => {
    for (let i = 0; i < 4; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
  };

  it("connects under a fresh identifier per attempt and lets every old session go", async () => {
    const id = (await useTabStore.getState().openConnection("c1")) as string;
    await act(async () => root.render(<FilesTab tabId={id} />));
    expect(host.textContent).toContain("Conectando a SFTP · arquivos…");
    const [first] = sessions("files_connect");
    expect(first).toMatch(kUuid);
    expect(fake.calls.find((c) => c.cmd === "files_connect")?.args).toMatchObject({
      connection: { id: "c1", protocol: "sftp" },
      secret: null,
    });

    await act(async () => answers[0]?.fail("falha na conexão: recusada"));
    await settle();
    expect(useTabStore.getState().tabs[0]).toMatchObject({ status: "error" });
    expect(host.querySelector("[role='alert']")?.textContent).toBe("falha na conexão: recusada");

    // A retry: a new identifier, the old one let go.
    await act(async () => (host.querySelector("button") as HTMLElement).click());
    await settle();
    const second = sessions("files_connect")[1];
    expect(second).toMatch(kUuid);
    expect(second).not.toBe(first);
    expect(sessions("files_disconnect")).toEqual([first]);

    await act(async () => answers[1]?.ok(null));
    await settle();
    expect(useTabStore.getState().tabs[0]).toMatchObject({
      status: "connected",
      sessionId: second,
    });
    expect(host.querySelector(".file-browser")?.getAttribute("data-session")).toBe(second);
    expect(fake.calls.filter((c) => c.cmd === "sftp_home").map((c) => c.args.sessionId)).toEqual([
      second,
    ]);

    act(() => root.unmount());
    expect(sessions("files_disconnect")).toEqual([first, second]);
    root = createRoot(host);
  });

  it("disconnects once more when the connect answers after the tab closed", async () => {
    const id = (await useTabStore.getState().openConnection("c1")) as string;
    await act(async () => root.render(<FilesTab tabId={id} />));
    const [session] = sessions("files_connect");
    act(() => root.unmount());
    root = createRoot(host);
    expect(sessions("files_disconnect")).toEqual([session]);
    await act(async () => answers[0]?.ok(null));
    await settle();
    expect(sessions("files_disconnect")).toEqual([session, session]);
  });
});
