import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeTop, openOnStack } from "./dialogStack";
import { useUiStore } from "./uiStore";
import { createCloseFlow } from "./closeGuard";
import { storedWidth, clampWidth, kAiPanelWidth, kSidebarWidth } from "./layout";
import { createMcpWiring } from "./mcpWiring";
import { clampDialogOffset, heldDialogTop, placeMenu, submenuOpensLeft } from "./menuPosition";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("dialog stack", () => {
  const a = { type: "settings" };
  const b = { type: "passwordGen" };
  const c = { type: "about" };
  it.each([
    ["open on nothing", { dialog: null, under: null }, a, false, { dialog: a, under: null }],
    [
      "over on nothing is a plain open",
      { dialog: null, under: null },
      a,
      true,
      { dialog: a, under: null },
    ],
    ["open replaces", { dialog: a, under: null }, b, false, { dialog: b, under: null }],
    ["open replaces both levels", { dialog: b, under: a }, c, false, { dialog: c, under: null }],
    [
      "over keeps the current one under",
      { dialog: a, under: null },
      b,
      true,
      { dialog: b, under: a },
    ],
    ["one level only", { dialog: b, under: a }, c, true, { dialog: c, under: b }],
  ] as const)("%s", (_n, stack, desc, over, expected) => {
    expect(openOnStack(stack, desc, over)).toEqual(expected);
  });
  it("closing the top brings back the one under it", () => {
    expect(closeTop({ dialog: b, under: a })).toEqual({ dialog: a, under: null });
    expect(closeTop({ dialog: a, under: null })).toEqual({ dialog: null, under: null });
  });
});

describe("uiStore services", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    useUiStore.setState({ toasts: [], hostKeys: [], promptReq: null, confirmReq: null });
  });

  it("lets error toasts stay 8 s and others 4 s", () => {
    const ui = useUiStore.getState();
    ui.toast("error", "e");
    ui.toast("success", "s");
    const texts = () => useUiStore.getState().toasts.map((t) => t.text);
    expect(texts()).toEqual(["e", "s"]);
    vi.advanceTimersByTime(3999);
    expect(texts()).toEqual(["e", "s"]);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual(["e"]);
    vi.advanceTimersByTime(4000);
    expect(texts()).toEqual([]);
  });

  it("queues host-key prompts oldest first", () => {
    const ui = useUiStore.getState();
    const req = (id: string) => ({
      requestId: id,
      kind: "ssh",
      host: "h",
      port: 22,
      algorithm: "a",
      fingerprint: "f",
      previous: null,
    });
    ui.pushHostKey(req("1"));
    ui.pushHostKey(req("2"));
    expect(useUiStore.getState().hostKeys[0]?.requestId).toBe("1");
    ui.shiftHostKey();
    expect(useUiStore.getState().hostKeys.map((r) => r.requestId)).toEqual(["2"]);
  });

  it("answers a replaced prompt or confirmation as cancelled", async () => {
    const ui = useUiStore.getState();
    const first = ui.prompt({ title: "a", message: "a" });
    const second = ui.prompt({ title: "b", message: "b" });
    useUiStore.getState().promptReq?.resolve({ value: "x", save: true });
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toEqual({ value: "x", save: true });
    expect(useUiStore.getState().promptReq).toBeNull();

    const c1 = ui.choose({ title: "t", message: "m", altLabel: "alt" });
    const c2 = ui.confirmWithOptOut({ title: "t", message: "m", dontAskLabel: "x" });
    useUiStore.getState().confirmReq?.resolve("confirm", true);
    await expect(c1).resolves.toBe("cancel");
    await expect(c2).resolves.toEqual({ confirmed: true, dontAsk: true });
  });
});

describe("placement", () => {
  it("keeps a menu opened near the bottom-right corner fully inside the window", () => {
    expect(placeMenu(790, 495, 200, 300, 800, 500)).toEqual({ left: 596, top: 196 });
    expect(placeMenu(10, 20, 200, 300, 800, 500)).toEqual({ left: 10, top: 20 });
    // a menu larger than the window sticks to the top-left margin
    expect(placeMenu(100, 100, 900, 600, 800, 500)).toEqual({ left: 4, top: 4 });
    expect([submenuOpensLeft(500, 800), submenuOpensLeft(300, 800)]).toEqual([true, false]);
  });

  // A dialog opened centred with its bottom at 500 px in an 800 px window keeps that bottom as
  // it grows or shrinks, and its top never passes the margin.
  it.each([
    ["grown a little", 500, 260, 240],
    ["shrunk", 500, 120, 380],
    ["grown to the margin", 500, 488, 12],
    ["grown past the margin", 500, 600, 12],
    ["opened past the window's bottom", 900, 200, 588],
  ])("keeps an open dialog's buttons where they were when %s", (_what, opened, height, top) => {
    expect(heldDialogTop(opened, height, 800)).toBe(top);
  });

  it("keeps 40 px of a dragged dialog inside and its top in the window", () => {
    const rect = { left: 100, top: 50, width: 560 };
    expect(clampDialogOffset(-2000, -500, rect, 1280, 800)).toEqual({ dx: -620, dy: -50 });
    expect(clampDialogOffset(5000, 5000, rect, 1280, 800)).toEqual({ dx: 1140, dy: 710 });
    expect(clampDialogOffset(10, 10, rect, 1280, 800)).toEqual({ dx: 10, dy: 10 });
  });

  it.each([
    [null, kSidebarWidth, 280],
    ["abc", kSidebarWidth, 280],
    ["-5", kSidebarWidth, 280],
    ["0", kAiPanelWidth, 380],
    ["333", kSidebarWidth, 333],
    ["1000", kAiPanelWidth, 1000], // only a drag clamps
  ])("stored width %j → %s", (raw, panel, expected) => {
    expect(storedWidth(raw, panel)).toBe(expected);
  });
  it("clamps dragged widths", () => {
    expect([
      clampWidth(100, kSidebarWidth),
      clampWidth(700, kSidebarWidth),
      clampWidth(1000, kAiPanelWidth),
    ]).toEqual([180, 600, 900]);
  });
});

describe("MCP wiring", () => {
  it("sends only changes, restarts on a new port and retries after a failure", async () => {
    const sent: string[] = [];
    let failNext = false;
    const errors: unknown[] = [];
    const wiring = createMcpWiring({
      start: async (port) => {
        sent.push(`start ${port}`);
        if (failNext) {
          failNext = false;
          throw "porta em uso";
        }
      },
      stop: async () => void sent.push("stop"),
      onError: (e) => errors.push(e),
    });
    await wiring.apply({ enabled: false, port: 8765 }); // the back end starts none by itself
    await wiring.apply({ enabled: true, port: 8765 });
    await wiring.apply({ enabled: true, port: 8765 });
    await wiring.apply({ enabled: true, port: 9000 });
    failNext = true;
    await wiring.apply({ enabled: true, port: 9001 });
    await wiring.apply({ enabled: true, port: 9001 }); // the failed pair was forgotten
    await wiring.apply({ enabled: false, port: 9001 });
    await wiring.apply({ enabled: false, port: 9002 }); // off stays off
    expect(sent).toEqual(["start 8765", "start 9000", "start 9001", "start 9001", "stop"]);
    expect(errors).toEqual(["porta em uso"]);
  });

  it("puts a failed change back and asks nothing for it; a failure at start keeps the settings", async () => {
    const sent: string[] = [];
    const reverted: unknown[] = [];
    let fail = false;
    const wiring = createMcpWiring({
      start: async (port) => {
        sent.push(`start ${port}`);
        if (fail) throw "porta em uso";
      },
      stop: async () => void sent.push("stop"),
      onError: () => undefined,
      onRevert: (previous) => reverted.push(previous),
    });
    fail = true;
    await wiring.apply({ enabled: true, port: 8765 }); // stored on, refused at start
    expect(reverted).toEqual([]);
    await wiring.apply({ enabled: false, port: 8765 }); // the user unticks
    await wiring.apply({ enabled: true, port: 8765 }); // and ticks again: refused
    expect(reverted).toEqual([{ enabled: false, port: 8765 }]);
    await wiring.apply({ enabled: false, port: 8765 }); // the box back off: nothing to send
    fail = false;
    await wiring.apply({ enabled: true, port: 8765 });
    fail = true;
    await wiring.apply({ enabled: true, port: 9000 }); // a new port refused
    expect(reverted.at(-1)).toEqual({ enabled: true, port: 8765 });
    await wiring.apply({ enabled: true, port: 8765 }); // the port back: still running there
    expect(sent).toEqual(["start 8765", "stop", "start 8765", "start 8765", "start 9000"]);
  });
});

describe("close flow", () => {
  it("waits for pending saves on every request and lets a step keep the window", async () => {
    const log: string[] = [];
    let release: () => void = () => undefined;
    let pending: Promise<void> = new Promise<void>((r) => (release = r));
    let editorsOk = false;
    const flow = createCloseFlow({
      whenSaved: () => pending.then(() => void log.push("saved")),
      close: async () => void log.push("close"),
      steps: () => [
        () => {
          log.push("ask editors");
          return editorsOk;
        },
      ],
    });

    const first = flow.request();
    const folded = flow.request(); // while the first runs: the same run
    await settle();
    expect(log).toEqual([]); // nothing closes before the save is done
    release();
    await first;
    await folded;
    expect(log).toEqual(["saved", "ask editors"]); // the editor step said no

    // the next request is handled again, not only the first one
    editorsOk = true;
    pending = Promise.resolve();
    log.length = 0;
    await flow.request();
    expect(log).toEqual(["saved", "ask editors", "saved", "close"]);
  });

  it("keeps the window when a step fails", async () => {
    const closed = vi.fn(async () => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const flow = createCloseFlow({
      whenSaved: async () => undefined,
      close: closed,
      steps: () => [
        () => {
          throw new Error("bug");
        },
      ],
    });
    await flow.request();
    expect(closed).not.toHaveBeenCalled();
  });
});
