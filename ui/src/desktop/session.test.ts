import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, encodeByteRun, installFakeBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../shell/uiStore";
import { resetTabMemory, useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { DesktopSession, type Surface } from "./session";
import type { AudioSink } from "./sound";

const flush = async () => {
  for (let i = 0; i < 6; i++) await vi.advanceTimersByTimeAsync(0);
};
const u16 = (...v: number[]) => v.flatMap((n) => [n & 0xff, n >> 8]);
const eventBytes = (e: unknown) =>
  new Uint8Array([1, ...new TextEncoder().encode(JSON.stringify(e))]);
const bitmap = (x: number, y: number, w: number, h: number) =>
  new Uint8Array([2, ...u16(x, y, w, h), ...new Array(w * h * 4).fill(200)]);
const pointer = (w: number, h: number) =>
  new Uint8Array([3, ...u16(w, h, 0, 0), ...new Array(w * h * 4).fill(255)]);

function node(id: string, protocol: ConnectionNode["protocol"], part: Record<string, unknown>) {
  const n = newConnection(protocol ?? "ssh");
  return { ...n, id, name: id, ...part } as ConnectionNode;
}

const bastion = node("bastion", "ssh", {
  ssh: { host: "bastion", port: 22, username: "j", auth: { method: "agent" } },
});
const win = node("win", "rdp", {
  rdp: { host: "win.lan", port: 3389, username: "ana", security: "auto", jumpHostId: "bastion" },
});
const vnc = node("vnc", "vnc", { vnc: { host: "vnc.lan", port: 5900, shared: true } });
const watch = node("watch", "vnc", {
  vnc: { host: "vnc.lan", port: 5901, shared: true, viewOnly: true, noPassword: true },
});

class FakeSurface implements Surface {
  size = { width: 0, height: 0 };
  draws: number[][] = [];
  cursor = "default";
  focused = 0;
  area = { width: 1001, height: 699 };
  shown = true;
  setSize(width: number, height: number) {
    this.size = { width, height };
  }
  drawBitmap(x: number, y: number, w: number, h: number, pixels: Uint8Array) {
    this.draws.push([x, y, w, h, pixels.byteLength]);
  }
  pointerCursor(w: number, h: number, hx: number, hy: number) {
    return `url(shape-${w}x${h}) ${hx} ${hy}, default`;
  }
  setCursor(css: string) {
    this.cursor = css;
  }
  focus() {
    this.focused++;
  }
  areaSize() {
    return this.area;
  }
  visible() {
    return this.shown;
  }
  pngBase64() {
    return "iVBORw0KGgo=";
  }
}

describe("desktop sessions", () => {
  let fake: FakeBridge;
  let surface: FakeSurface;
  let clipboard: string | null;
  const initial = useTabStore.getState();
  const store = () => useTabStore.getState();
  const calls = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  const inputs = (cmd: string) => calls(cmd).map((a) => a.events as Array<Record<string, unknown>>);
  const sessions: DesktopSession[] = [];
  let played: Array<{ frames: number }>;
  let failOpen: string | null;

  const sink = (): AudioSink =>
    ({
      currentTime: 0,
      state: "running",
      destination: {},
      resume: async () => undefined,
      close: async () => undefined,
      createBuffer: (_c: number, frames: number) =>
        ({ getChannelData: () => new Float32Array(frames), frames }) as unknown as AudioBuffer,
      createBufferSource: () =>
        ({
          buffer: null,
          connect() {},
          start() {
            played.push({
              frames: (this as unknown as { buffer: { frames: number } }).buffer.frames,
            });
          },
        }) as unknown as AudioBufferSourceNode,
    }) as unknown as AudioSink;

  function handleDesktop(protocol: "rdp" | "vnc") {
    fake.handle(`${protocol}_open`, () => {
      if (failOpen) throw failOpen;
      return null;
    });
    fake.handle(`${protocol}_input`, () => null);
    fake.handle(`${protocol}_close`, () => null);
  }

  beforeEach(async () => {
    vi.useFakeTimers();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    localStorage.clear();
    resetTabMemory();
    resetAvailable();
    useTabStore.setState(initial, true);
    surface = new FakeSurface();
    clipboard = null;
    played = [];
    failOpen = null;
    handleDesktop("rdp");
    handleDesktop("vnc");
    fake.handle("workspace_save", () => null);
    fake.handle("save_binary_file", () => null);
    fake.handle("secret_status", (args) =>
      Object.fromEntries((args.ids as string[]).map((id) => [id, { hasPassword: true }])),
    );
    fake.handle("shell:clipboard_read_text", () => clipboard);
    fake.handle("shell:clipboard_write_text", (args) => {
      clipboard = args.text as string;
      return null;
    });
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p", name: "P", nodes: [bastion, win, vnc, watch], tunnels: [] }],
      settings: { snapshot: { defaultDir: "/home/ana/Imagens", alwaysUseDefault: true } },
    }));
    useWorkspaceStore.setState({ workspace: null });
    await useWorkspaceStore.getState().load();
  });
  afterEach(() => {
    sessions.splice(0).forEach((s) => s.dispose());
    fake.uninstall();
    vi.useRealTimers();
    useUiStore.setState({ toasts: [] });
  });

  async function open(id: string) {
    const tabId = (await store().openConnection(id)) as string;
    const protocol = id === "win" ? "rdp" : "vnc";
    const s = new DesktopSession(tabId, protocol, surface, {
      sound: sink,
      nextFrame: (fn) => fn(),
      sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    });
    sessions.push(s);
    s.sync();
    await flush();
    const opened = calls(`${protocol}_open`).at(-1);
    const channel = (opened?.onEvent as { __channel: number } | undefined)?.__channel ?? -1;
    const send = async (...messages: Uint8Array[]) => {
      fake.queueRun(channel, encodeByteRun(messages));
      fake.__bytes(channel);
      await flush();
    };
    const tab = () => store().tabs.find((t) => t.id === tabId);
    return { tabId, s, opened, channel, send, tab };
  }

  const key = (code: string, k: string) => ({
    code,
    key: k,
    caps: true,
    num: false,
    scroll: false,
  });
  const toasts = () => useUiStore.getState().toasts.map((t) => [t.kind, t.text]);

  it("opens an RDP session with the pane's size and the jump chain, and draws once connected", async () => {
    const { s, opened, send, tab } = await open("win");
    const args = opened?.args as Record<string, unknown>;
    expect(args.sessionId).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(args).toMatchObject({
      connectionId: "win",
      rdp: { host: "win.lan", username: "ana" },
      width: 1000,
      height: 698,
      secret: null,
      jump: { connection: { id: "bastion" } },
    });
    expect(tab()?.status).toBe("connecting");
    // Nothing goes out before the session says it is up.
    expect(s.keyDown(key("KeyA", "a"))).toBe(true);
    await vi.advanceTimersByTimeAsync(20);
    expect(calls("rdp_input")).toEqual([]);

    await send(eventBytes({ type: "connected", width: 1280, height: 800 }));
    expect(tab()).toMatchObject({ status: "connected", sessionId: args.sessionId });
    expect(surface.size).toEqual({ width: 1280, height: 800 });
    expect(s.view.desktop).toEqual({ width: 1280, height: 800 });

    // Two bitmaps within one batch are acknowledged once, with the sum of their bytes.
    await send(bitmap(0, 0, 2, 2), bitmap(10, 20, 3, 1));
    expect(surface.draws).toEqual([
      [0, 0, 2, 2, 16],
      [10, 20, 3, 1, 12],
    ]);
    await vi.advanceTimersByTimeAsync(8);
    expect(inputs("rdp_input")).toEqual([[{ type: "ack", bytes: 28 }]]);
    expect(calls("rdp_input")[0]?.sessionId).toBe(args.sessionId);
  });

  it("synchronises the lock keys before the first key and translates keys, buttons and wheel", async () => {
    const { s, send } = await open("win");
    await send(eventBytes({ type: "connected", width: 800, height: 600 }));
    s.focusGained();
    s.keyDown(key("KeyA", "a"));
    s.keyUp(key("KeyA", "a"));
    s.keyDown(key("Lang1", "ñ"));
    expect(s.keyDown(key("F11", "F11"))).toBe(false);
    s.pointerMove(1, 1);
    s.pointerMove(5, 6);
    s.pointerButton(5, 6, 2, 2, true);
    s.wheel(5, 6, 0, 100, 0);
    s.focusLost();
    await vi.advanceTimersByTimeAsync(8);
    expect(inputs("rdp_input")).toEqual([
      [
        { type: "sync", caps: true, num: false, scroll: false },
        { type: "key", code: 30, ext: false, down: true },
        { type: "key", code: 30, ext: false, down: false },
        { type: "unicode", ch: 241, down: true },
        { type: "move", x: 5, y: 6 },
        { type: "button", x: 5, y: 6, button: 2, down: true },
        { type: "wheel", x: 5, y: 6, delta: -120, horizontal: false },
        { type: "releaseAll" },
      ],
    ]);
  });

  it("asks for the pane's size 600 ms after it stopped changing, once per size", async () => {
    const { s, send } = await open("win");
    await send(eventBytes({ type: "connected", width: 1000, height: 698 }));
    const resizes = () =>
      inputs("rdp_input")
        .flat()
        .filter((e) => e.type === "resize");
    s.areaResized(); // same size as the desktop: nothing to ask
    await vi.advanceTimersByTimeAsync(700);
    expect(resizes()).toEqual([]);

    surface.area = { width: 150, height: 5000 };
    s.areaResized();
    await vi.advanceTimersByTimeAsync(400);
    surface.area = { width: 1601, height: 901 };
    s.areaResized();
    await vi.advanceTimersByTimeAsync(599);
    expect(resizes()).toEqual([]);
    await vi.advanceTimersByTimeAsync(10);
    expect(resizes()).toEqual([{ type: "resize", width: 1600, height: 900 }]);
    s.areaResized();
    await vi.advanceTimersByTimeAsync(700);
    expect(resizes()).toHaveLength(1);

    // Not while shown at real size, nor while hidden.
    s.toggleFit();
    surface.area = { width: 800, height: 600 };
    s.areaResized();
    await vi.advanceTimersByTimeAsync(700);
    s.toggleFit();
    surface.shown = false;
    await vi.advanceTimersByTimeAsync(700);
    expect(resizes()).toHaveLength(1);
    surface.shown = true;
    s.areaResized();
    await vi.advanceTimersByTimeAsync(700);
    expect(resizes().at(-1)).toEqual({ type: "resize", width: 800, height: 600 });
  });

  it("asks again for a size asked before once the server has answered with another", async () => {
    const { s, send } = await open("win");
    await send(eventBytes({ type: "connected", width: 1000, height: 698 }));
    const resizes = () =>
      inputs("rdp_input")
        .flat()
        .filter((e) => e.type === "resize");
    surface.area = { width: 1601, height: 901 };
    s.areaResized();
    await vi.advanceTimersByTimeAsync(700);
    // No answer yet: the same size is not asked twice.
    s.areaResized();
    await vi.advanceTimersByTimeAsync(700);
    expect(resizes()).toEqual([{ type: "resize", width: 1600, height: 900 }]);
    // The server chose a size of its own; the pane still wants its size.
    await send(eventBytes({ type: "resized", width: 1280, height: 720 }));
    s.areaResized();
    await vi.advanceTimersByTimeAsync(700);
    expect(resizes()).toEqual([
      { type: "resize", width: 1600, height: 900 },
      { type: "resize", width: 1600, height: 900 },
    ]);
    // Back to a size the desktop had: asked as well.
    await send(eventBytes({ type: "resized", width: 1600, height: 900 }));
    surface.area = { width: 1001, height: 699 };
    s.areaResized();
    await vi.advanceTimersByTimeAsync(700);
    expect(resizes().at(-1)).toEqual({ type: "resize", width: 1000, height: 698 });
  });

  it("plays sound, shows pointer shapes and tells of file copies", async () => {
    const { send } = await open("win");
    await send(eventBytes({ type: "connected", width: 800, height: 600 }));
    await send(new Uint8Array([4, ...u16(48000, 2, 0, 0), ...new Array(4 * 10).fill(0), 1]));
    expect(played).toEqual([{ frames: 10 }]);
    await send(pointer(4, 4));
    expect(surface.cursor).toBe("url(shape-4x4) 0 0, default");
    // A shape larger than any pointer is never made into an image.
    await send(pointer(385, 1));
    expect(surface.cursor).toBe("default");
    await send(pointer(384, 2));
    expect(surface.cursor).toBe("url(shape-384x2) 0 0, default");
    await send(eventBytes({ type: "pointerHidden" }));
    expect(surface.cursor).toBe("none");
    await send(eventBytes({ type: "pointerDefault" }));
    expect(surface.cursor).toBe("default");
  });

  it("tells of file copies and of the clipboard channel", async () => {
    const { s, send } = await open("win");
    await send(eventBytes({ type: "connected", width: 800, height: 600 }));
    expect(s.view.clipboardReady).toBe(false);
    await send(eventBytes({ type: "clipboardReady" }));
    expect(s.view.clipboardReady).toBe(true);
    await send(
      eventBytes({ type: "clipboardFiles", state: "downloading", count: 3, bytes: 4194304 }),
      eventBytes({ type: "clipboardFiles", state: "downloading", count: 3, bytes: 6291456 }),
      eventBytes({ type: "clipboardFiles", state: "ready", count: 3, bytes: 6291456 }),
      eventBytes({
        type: "clipboardFiles",
        state: "error",
        count: 0,
        bytes: 0,
        message: "sem espaço",
      }),
    );
    expect(toasts()).toEqual([
      ["info", "Copiando 3 arquivos do servidor (6,0 MB)…"],
      ["success", "3 arquivos do servidor prontos para colar (Ctrl+V)."],
      ["error", "Não foi possível copiar os arquivos do servidor: sem espaço"],
    ]);
  });

  it("ends with the closed event and ignores the old session after a reconnect", async () => {
    const first = await open("win");
    await first.send(eventBytes({ type: "connected", width: 800, height: 600 }));
    await first.send(
      eventBytes({ type: "closed", reason: "O servidor encerrou a sessão.", error: true }),
    );
    expect(first.tab()).toMatchObject({ status: "error", error: "O servidor encerrou a sessão." });
    expect(first.tab()?.sessionId).toBeUndefined();
    expect(first.s.sessionId).toBeNull();
    first.s.keyDown(key("KeyA", "a"));
    await vi.advanceTimersByTimeAsync(20);
    expect(calls("rdp_input")).toEqual([]);

    const oldId = (first.opened?.args as { sessionId: string }).sessionId;
    await store().retry(first.tabId);
    first.s.sync();
    await flush();
    const opens = calls("rdp_open");
    expect(opens).toHaveLength(2);
    const newId = (opens[1]?.args as { sessionId: string }).sessionId;
    expect(newId).not.toBe(oldId);
    expect(first.tab()?.status).toBe("connecting");
    // The first channel is gone: what it would still bring is not drawn.
    expect(fake.channels.has(first.channel)).toBe(false);
    await first.send(bitmap(0, 0, 1, 1));
    expect(surface.draws).toEqual([]);
  });

  it("says why when its channel's connection did not open, and closes the session", async () => {
    const { channel, opened, tab } = await open("vnc");
    const failure = Object.assign(new Error("channel connection did not open after 8 tries"), {
      kind: "channel_unavailable",
      open: 199,
      atLimit: true,
      limit: 199,
      tries: 8,
    });
    fake.channels.get(channel)?.onfailed?.(failure);
    await flush();
    expect(tab()).toMatchObject({ status: "error", errorKind: "channel_unavailable" });
    expect(tab()?.error).toContain("a janela já tem 199 conexões de dados abertas");
    const sessionId = (opened?.args as { sessionId: string }).sessionId;
    expect(calls("vnc_close")).toEqual([{ sessionId }]);
    expect(fake.channels.has(channel)).toBe(false);
  });

  it("keeps the kind of a refusal the session ended with, for Connect again to ask", async () => {
    const { send, tab } = await open("win");
    await send(
      eventBytes({
        type: "closed",
        reason: "authentication refused: wrong user name, password or domain",
        error: true,
        kind: "auth_refused",
      }),
    );
    expect(tab()).toMatchObject({ status: "error", errorKind: "auth_refused" });
  });

  it("closes the open session when the tab reconnects or goes away", async () => {
    const { s, send, tabId, opened } = await open("win");
    await send(eventBytes({ type: "connected", width: 800, height: 600 }));
    const first = (opened?.args as { sessionId: string }).sessionId;
    await store().retry(tabId);
    s.sync();
    await flush();
    expect(calls("rdp_close")).toEqual([{ sessionId: first }]);
    const second = (calls("rdp_open")[1]?.args as { sessionId: string }).sessionId;
    s.dispose();
    await flush();
    expect(calls("rdp_close")).toEqual([{ sessionId: first }, { sessionId: second }]);
  });

  it("shows the command's error when opening fails", async () => {
    failOpen = "não foi possível conectar em win.lan:3389: Connection refused";
    const { tab } = await open("win");
    expect(tab()).toMatchObject({
      status: "error",
      error: "não foi possível conectar em win.lan:3389: Connection refused",
    });
  });

  it("says the feature is not there yet when the back end lacks the commands", async () => {
    fake.handle("command_names", () => ["workspace_load", "secret_status"]);
    const { s, tab } = await open("vnc");
    expect(calls("vnc_open")).toEqual([]);
    expect(s.view.unavailable).toBe(true);
    expect(tab()).toMatchObject({
      status: "error",
      error: "A área de trabalho remota VNC ainda não está disponível nesta versão.",
    });
    expect(JSON.stringify(store().tabs)).not.toContain("Command");
  });

  it("opens a VNC session, merges pointer moves and remembers held keys", async () => {
    const { s, opened, send } = await open("vnc");
    expect(opened?.args).toMatchObject({
      connectionId: "vnc",
      vnc: { host: "vnc.lan", port: 5900, shared: true },
      secret: null,
      jump: null,
    });
    expect((opened?.args as Record<string, unknown>).width).toBeUndefined();
    await send(eventBytes({ type: "connected", width: 1024, height: 768 }));
    s.pointerMove(1, 1);
    s.pointerMove(2, 2);
    s.pointerButton(2, 2, 0, 1, true);
    s.pointerButton(2, 2, 0, 0, false);
    s.pointerButton(2, 2, 0, 1, true);
    s.wheel(2, 2, 0, 100, 0);
    s.keyDown(key("KeyQ", "q"));
    s.keyDown(key("ShiftLeft", "Shift"));
    s.keyUp(key("KeyQ", "Q"));
    s.focusLost();
    await vi.advanceTimersByTimeAsync(8);
    expect(inputs("vnc_input")).toEqual([
      [
        { type: "pointer", x: 2, y: 2, buttons: 0 },
        { type: "pointer", x: 2, y: 2, buttons: 1 },
        { type: "pointer", x: 2, y: 2, buttons: 0 },
        { type: "pointer", x: 2, y: 2, buttons: 1 },
        { type: "pointer", x: 2, y: 2, buttons: 17 },
        { type: "pointer", x: 2, y: 2, buttons: 1 },
        { type: "key", keysym: 113, down: true },
        { type: "key", keysym: 65505, down: true },
        { type: "key", keysym: 113, down: false },
        { type: "key", keysym: 65505, down: false },
      ],
    ]);
    await send(eventBytes({ type: "clipboardText", text: "copiado lá" }));
    expect(clipboard).toBe("copiado lá");
    // A VNC tab plays no sound.
    await send(new Uint8Array([4, ...u16(48000, 1, 0, 0), 0, 0]));
    expect(played).toEqual([]);
  });

  it("sends a typed key without waiting for the input timer", async () => {
    const { s, send } = await open("vnc");
    await send(eventBytes({ type: "connected", width: 1024, height: 768 }));
    s.keyDown(key("KeyA", "a"));
    await Promise.resolve();
    expect(inputs("vnc_input")).toEqual([[{ type: "key", keysym: 97, down: true }]]);
    s.keyUp(key("KeyA", "a"));
    await Promise.resolve();
    expect(inputs("vnc_input")).toHaveLength(2);
  });

  it("types the clipboard in slices of 40 events and stops when the session changes", async () => {
    const { s, send } = await open("vnc");
    await send(eventBytes({ type: "connected", width: 1024, height: 768 }));
    clipboard = "";
    await s.typeClipboard();
    expect(toasts()).toEqual([["info", "A área de transferência está vazia."]]);
    clipboard = "abcdefghijklmnopqrstuvwxy"; // 1 clipboard event + 50 key events
    const done = s.typeClipboard();
    await flush();
    expect(inputs("vnc_input").map((e) => e.length)).toEqual([40]);
    await vi.advanceTimersByTimeAsync(12);
    expect(inputs("vnc_input").map((e) => e.length)).toEqual([40, 11]);
    await vi.advanceTimersByTimeAsync(12);
    await done;
    expect(inputs("vnc_input").map((e) => e.length)).toEqual([40, 11]);
    expect(inputs("vnc_input")[0]?.[0]).toEqual({ type: "clipboard", text: clipboard });
    expect(surface.focused).toBeGreaterThan(0);

    // Ended half-way: the rest is not sent.
    clipboard = "x".repeat(100);
    const cut = s.typeClipboard();
    await flush();
    await send(eventBytes({ type: "closed", reason: null, error: false }));
    await vi.advanceTimersByTimeAsync(50);
    await cut;
    expect(inputs("vnc_input").map((e) => e.length)).toEqual([40, 11, 40]);
  });

  it("sends Ctrl+Alt+Del and keeps the default pointer in a view-only tab", async () => {
    const { s, send, tab } = await open("watch");
    await send(eventBytes({ type: "connected", width: 640, height: 480 }));
    expect(s.viewOnly).toBe(true);
    await send(pointer(2, 2));
    expect(surface.cursor).toBe("default");
    s.ctrlAltDel();
    await vi.advanceTimersByTimeAsync(8);
    expect(inputs("vnc_input")[0]?.map((e) => [e.keysym, e.down])).toEqual([
      [65507, true],
      [65513, true],
      [65535, true],
      [65535, false],
      [65513, false],
      [65507, false],
    ]);
    await send(eventBytes({ type: "closed", reason: null, error: false }));
    expect(tab()).toMatchObject({ status: "closed" });
    expect(tab()?.error).toBeUndefined();
  });

  it("saves a PNG snapshot into the default folder", async () => {
    const { s, send, tabId } = await open("win");
    await s.snapshot(); // no desktop yet
    expect(calls("save_binary_file")).toEqual([]);
    await send(eventBytes({ type: "connected", width: 800, height: 600 }));
    store().updateTab(tabId, { title: "win: sala/3" });
    vi.setSystemTime(new Date(Date.UTC(2026, 11, 1, 14, 5, 9)));
    await s.snapshot();
    expect(calls("save_binary_file")).toEqual([
      { path: "/home/ana/Imagens/win_ sala_3_2026-12-01_14-05-09.png", base64: "iVBORw0KGgo=" },
    ]);
    expect(toasts()).toEqual([
      ["success", "Imagem salva: /home/ana/Imagens/win_ sala_3_2026-12-01_14-05-09.png"],
    ]);
  });
});
