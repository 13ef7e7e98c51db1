import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { onNotice } from "../lib/notices";
import { useDiskStore } from "./diskStore";
import { filesKey, folderKey, kNameWidthKey } from "./model";

const root = { name: "data", kind: "dir", size: 10, files: 2, dirs: 1, modified: 0 };
const children = [
  { name: "sub", kind: "dir", size: 6, files: 1, dirs: 0, modified: 0 },
  { name: "", kind: "files", size: 4, files: 1, dirs: 0, modified: 0 },
];

describe("disk store", () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
    useDiskStore.getState().close();
    fake.handle("disk_drives", () => ["/"]);
    fake.handle("disk_scan", (args) => {
      const channel = fake.channels.get((args.onProgress as { __channel: number }).__channel);
      channel?.onmessage?.({ files: 1, dirs: 0, bytes: 4, current: "/data" });
      expect(useDiskStore.getState().progress?.bytes).toBe(4);
      return { size: 10, files: 2, dirs: 1, denied: 0, elapsedMs: 5, cancelled: false };
    });
    fake.handle("disk_root", () => root);
    fake.handle("disk_children", () => children);
    fake.handle("disk_files", () => [
      { name: "f", kind: "file", size: 4, files: 1, dirs: 0, modified: 0 },
    ]);
    fake.handle("disk_top_files", () => [{ path: "/data/sub/g", size: 6, modified: 0 }]);
    fake.handle("disk_close", () => null);
    fake.handle("disk_cancel", () => null);
  });
  afterEach(() => fake.uninstall());

  it("analyses, loads the root's rows and the top files, and closes the previous scan", async () => {
    const s = useDiskStore.getState;
    await s().loadDrives();
    expect(s().path).toBe("/");
    await s().analyse(" /data ");
    expect(s().scanning).toBe(false);
    expect(s().progress).toBeNull();
    expect(s().scanned).toBe("/data");
    expect(s().summary?.size).toBe(10);
    expect(s().loaded[folderKey([])]).toEqual(children);
    expect(s().expanded.has(folderKey([]))).toBe(true);
    expect(s().top).toHaveLength(1);
    const first = s().scanId;
    const scanCall = fake.calls.find((c) => c.cmd === "disk_scan");
    expect(scanCall?.args.root).toBe("/data");
    expect(scanCall?.args.scanId).toMatch(/^[0-9a-f-]{36}$/);

    // Opening the files group reads the folder's files; a second analysis closes the first.
    await s().toggle({
      key: filesKey([]),
      node: children[1] as never,
      path: [],
      depth: 1,
      parentSize: 10,
    });
    expect(fake.calls.at(-1)).toEqual({ cmd: "disk_files", args: { scanId: first, path: [] } });
    await s().analyse("/data");
    expect(fake.calls.some((c) => c.cmd === "disk_close" && c.args.scanId === first)).toBe(true);
    expect(s().scanId).not.toBe(first);
    expect(s().loaded[filesKey([])]).toBeUndefined();
  });

  it("shows a failure as an error notice and keeps the rows cleared; ignores empty paths", async () => {
    fake.handle("disk_scan", () => {
      throw "a pasta não existe: /x";
    });
    const notices: string[] = [];
    const stop = onNotice((kind, text) => notices.push(`${kind}: ${text}`));
    await useDiskStore.getState().analyse("/x");
    stop();
    expect(notices).toEqual(["error: a pasta não existe: /x"]);
    expect(useDiskStore.getState().root).toBeNull();
    expect(useDiskStore.getState().scanning).toBe(false);
    const before = fake.calls.length;
    await useDiskStore.getState().analyse("   ");
    expect(fake.calls.length).toBe(before);
  });

  it("keeps the name column's width within bounds in local storage", () => {
    useDiskStore.getState().setNameWidth(5000);
    expect(useDiskStore.getState().nameWidth).toBe(900);
    expect(localStorage.getItem(kNameWidthKey)).toBe("900");
    useDiskStore.getState().setNameWidth(10);
    expect(useDiskStore.getState().nameWidth).toBe(200);
  });
});
