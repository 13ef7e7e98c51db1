import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import type { RemoteEntry } from "../ipc/files";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { type BrowserContext, download, uploadPaths } from "./actions";
import { kEmptyBrowser, useFilesStore } from "./filesStore";
import {
  type TransferEntry,
  addTransfer,
  endStatus,
  finishTransfer,
  percentOf,
  progressTransfer,
  statusText,
} from "./transfers";

const ctx: BrowserContext = { sessionId: "s1", tabId: "tab1", connectionId: "c1", host: "web" };
const initial = useFilesStore.getState();
const file = (name: string): RemoteEntry => ({
  name,
  path: `/srv/${name}`,
  kind: "file",
  isDir: false,
  size: 10,
  modified: null,
  permissions: null,
});

function answerConfirms(answer: "confirm" | "cancel", asked: string[]) {
  return useUiStore.subscribe((s) => {
    const req = s.confirmReq;
    if (req) {
      asked.push(req.message);
      req.resolve(answer, false);
    }
  });
}

const tick = () => new Promise((r) => setTimeout(r, 0));
async function until(test: () => boolean) {
  for (let i = 0; i < 200 && !test(); i++) await tick();
  expect(test()).toBe(true);
}

beforeEach(() => useLanguageStore.getState().setPref("pt"));

describe("the transfer list's entries", () => {
  const base = addTransfer([], { id: 1, sessionId: "s", name: "a", direction: "up", batch: 1 });
  it.each([
    ["running, unknown size", { done: 5, total: 0, status: "running" }, 0, "5 B"],
    ["running, unknown size, kibibytes", { done: 1536, total: 0, status: "running" }, 0, "1,5 KB"],
    [
      "running, unknown size, mebibytes",
      { done: 2.5 * 1048576, total: 0, status: "running" },
      0,
      "2,5 MB",
    ],
    ["running, a third", { done: 1, total: 3, status: "running" }, 33, "33%"],
    ["a file that grew", { done: 12, total: 10, status: "running" }, 100, "100%"],
    ["done", { done: 0, total: 0, status: "done" }, 100, "ok"],
    ["cancelled", { done: 4, total: 8, status: "cancelled" }, 50, "cancelado"],
    ["failed", { done: 4, total: 8, status: "error" }, 50, "erro"],
  ] as const)("%s", (_what, over, percent, text) => {
    const e = { ...(base[0] as TransferEntry), ...over };
    expect(percentOf(e)).toBe(percent);
    expect(statusText(e)).toBe(text);
  });

  it("takes progress while running only and ends by outcome and batch", () => {
    let list = progressTransfer(base, 1, 50, 100);
    expect(list[0]).toMatchObject({ done: 50, total: 100, status: "running" });
    list = finishTransfer(list, 1, endStatus(true, false), "boom");
    expect(list[0]).toMatchObject({ status: "error", error: "boom" });
    expect(progressTransfer(list, 1, 99, 100)[0]?.done).toBe(50);
    expect([endStatus(false, true), endStatus(true, true), endStatus(true, false)]).toEqual([
      "done",
      "cancelled",
      "error",
    ]);
  });
});

describe("uploads and downloads through the store", () => {
  let fake: FakeBridge;
  let stops: Array<() => void> = [];
  beforeEach(() => {
    fake = installFakeBridge();
    resetAvailable();
    useFilesStore.setState(initial, true);
    useFilesStore.setState({
      browsers: {
        s1: {
          ...kEmptyBrowser,
          path: "/srv",
          entries: [file("a1"), file("keep")],
          localDir: "/home/me/dl",
        },
      },
    });
    useUiStore.setState({ toasts: [], confirmReq: null });
    fake.handle("sftp_list", (a) => ({ path: a.path, entries: [] }));
  });
  afterEach(() => {
    stops.forEach((s) => s());
    stops = [];
    fake.uninstall();
    vi.useRealTimers();
  });
  const toasts = () => useUiStore.getState().toasts.map((t) => t.text);
  const calls = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd);

  it("cancelling one file of a ten-file upload stops it and starts none of the rest", async () => {
    const names = Array.from({ length: 10 }, (_, i) => `a${i + 1}`);
    fake.handle("local_walk", () =>
      names.map((n) => ({ path: `/home/me/${n}`, rel: n, isDir: false })),
    );
    const pending = new Map<string, (v: unknown) => void>();
    const failing = new Map<string, (e: unknown) => void>();
    fake.handle("sftp_upload", (a) => {
      const channel = (a.onProgress as { __channel: number }).__channel;
      fake.__deliver([[channel, { done: 0, total: 100 }]]);
      if (a.local === "/home/me/a1") {
        fake.__deliver([[channel, { done: 100, total: 100 }]]);
        return `/srv/a1`;
      }
      fake.__deliver([[channel, { done: 40, total: 100 }]]);
      return new Promise((resolve, reject) => {
        pending.set(a.transferId as string, resolve);
        failing.set(a.transferId as string, reject);
      });
    });
    fake.handle("sftp_cancel", (a) => {
      failing.get(a.transferId as string)?.("Transferência cancelada");
      return true;
    });
    const asked: string[] = [];
    stops.push(answerConfirms("confirm", asked));

    const run = uploadPaths(ctx, ["/home/me/a1"], "drop");
    await until(() => useFilesStore.getState().transfers.some((t) => t.name === "a2"));
    const second = useFilesStore.getState().transfers.find((t) => t.name === "a2") as TransferEntry;
    expect(second).toMatchObject({ status: "running", done: 40, total: 100 });
    expect(percentOf(second)).toBe(40);
    useFilesStore.getState().cancelTransfer(second.id);
    await run;

    // Asked once, naming only the clashing top-level name.
    expect(asked).toEqual(["Já existe(m) em /srv: a1. Substituir?"]);
    expect(calls("sftp_upload").map((c) => c.args.local)).toEqual(["/home/me/a1", "/home/me/a2"]);
    expect(calls("sftp_cancel").map((c) => c.args.transferId)).toEqual([`t${second.id}`]);
    const states = useFilesStore.getState().transfers.map((t) => [t.name, t.status]);
    expect(states).toEqual([
      ["a1", "done"],
      ["a2", "cancelled"],
    ]);
    expect(toasts()).toEqual(["Envio cancelado."]);
    expect(calls("sftp_list").at(-1)?.args.path).toBe("/srv");
  });

  it("a failed file is shown with its error and leaves the list after 10 s, a done one after 4 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    fake.handle("sftp_upload", (a) => {
      if (a.local === "/tmp/bad") throw "Erro de E/S: Permission denied";
      return "/srv/ok";
    });
    // Without the local walk, files picked in the dialog still go.
    await uploadPaths(ctx, ["/tmp/ok", "/tmp/bad"], "dialog");
    expect(useFilesStore.getState().transfers.map((t) => t.status)).toEqual(["done", "error"]);
    expect(toasts()).toEqual(["Envio de bad falhou: Erro de E/S: Permission denied"]);
    vi.advanceTimersByTime(4000);
    expect(useFilesStore.getState().transfers.map((t) => t.name)).toEqual(["bad"]);
    vi.advanceTimersByTime(6000);
    expect(useFilesStore.getState().transfers).toEqual([]);
    // The back end's command list says the walk is missing: it is never called.
    expect(calls("local_walk")).toEqual([]);
  });

  it("a drop or paste does nothing without the local walk", async () => {
    await uploadPaths(ctx, ["/home/me/folder"], "drop");
    expect(calls("sftp_upload")).toEqual([]);
    expect(useFilesStore.getState().transfers).toEqual([]);
  });

  it("one file downloads to the path chosen in a dialog that proposes the local folder", async () => {
    fake.handle("shell:dialog_save", (a) => {
      expect(a).toMatchObject({ title: "Salvar arquivo", defaultPath: "/home/me/dl/keep" });
      return "/home/me/elsewhere/keep";
    });
    fake.handle("sftp_download", () => 10);
    await download(ctx, [file("keep")]);
    expect(
      calls("sftp_download").map((c) => [c.args.remote, c.args.local, c.args.transferId]),
    ).toEqual([["/srv/keep", "/home/me/elsewhere/keep", "t1"]]);
  });

  it("several entries go into a chosen folder; a name from the server that climbs out is refused", async () => {
    fake.handle("shell:dialog_open", (a) => {
      expect(a).toMatchObject({
        title: "Baixar 2 itens para…",
        directory: true,
        defaultPath: "/home/me/dl",
      });
      return ["/home/me/dl"];
    });
    fake.handle("sftp_walk", () => [
      { path: "/srv/d", rel: "d", isDir: true, size: 0 },
      { path: "/srv/d/x", rel: "d/../../.ssh/authorized_keys", isDir: false, size: 1 },
    ]);
    fake.handle("sftp_download", () => 1);
    await download(ctx, [file("keep"), { ...file("d"), kind: "dir", isDir: true }]);
    expect(calls("sftp_download")).toEqual([]);
    expect(toasts()).toEqual([
      "O servidor enviou um nome que não pode virar um arquivo local: d/../../.ssh/authorized_keys",
    ]);

    fake.handle("sftp_walk", () => [
      { path: "/srv/d", rel: "d", isDir: true, size: 0 },
      { path: "/srv/d/x", rel: "d/x", isDir: false, size: 1 },
    ]);
    fake.handle("local_mkdir", () => null);
    await download(ctx, [file("keep"), { ...file("d"), kind: "dir", isDir: true }]);
    expect(calls("local_mkdir").map((c) => c.args.path)).toEqual(["/home/me/dl/d"]);
    expect(calls("sftp_download").map((c) => c.args.local)).toEqual([
      "/home/me/dl/keep",
      "/home/me/dl/d/x",
    ]);
  });

  it("refuses a listed name holding a slash before any dialog", async () => {
    await download(ctx, [file("../../x")]);
    expect(calls("shell:dialog_save")).toEqual([]);
    expect(toasts()).toEqual([
      "O servidor enviou um nome que não pode virar um arquivo local: ../../x",
    ]);
  });
});
