import { beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import { desktopPoint, wantedSize } from "./geometry";
import { type InputEvent, createInputQueue, rdpMerge, vncMerge } from "./inputQueue";
import { readDesktopMessage } from "./messages";
import {
  clipboardFilesNotice,
  rdpCtrlAltDelEvents,
  rdpKeyEvent,
  rdpTypeTextEvents,
  rdpWheelEvents,
  scanCode,
  sizeText,
  wheelDelta,
} from "./rdpInput";
import { joinPath, snapshotFileName } from "./snapshot";
import { type AudioSink, SoundPlayer, startTime } from "./sound";
import {
  HeldKeys,
  buttonMask,
  ctrlAltDelEvents,
  keysymFor,
  typeTextEvents,
  wheelEvents,
} from "./vncInput";

const u16 = (...v: number[]) => v.flatMap((n) => [n & 0xff, n >> 8]);
const msg = (...bytes: number[]) => new Uint8Array(bytes);
const event = (json: string) => new Uint8Array([1, ...new TextEncoder().encode(json)]);

describe("desktop channel messages", () => {
  it("reads each kind by its layout", () => {
    const bitmap = readDesktopMessage(msg(2, ...u16(0, 0, 1, 1), 10, 20, 30, 255));
    expect(bitmap).toMatchObject({ kind: "bitmap", x: 0, y: 0, width: 1, height: 1 });
    expect([...(bitmap as { pixels: Uint8Array }).pixels]).toEqual([10, 20, 30, 255]);
    expect(readDesktopMessage(msg(2, ...u16(300, 2, 2, 1), ...new Array(8).fill(7)))).toMatchObject(
      { kind: "bitmap", x: 300, y: 2, width: 2, height: 1 },
    );
    expect(readDesktopMessage(msg(3, ...u16(1, 2, 0, 1), ...new Array(8).fill(0)))).toMatchObject({
      kind: "pointer",
      width: 1,
      height: 2,
      hotX: 0,
      hotY: 1,
    });
    const audio = readDesktopMessage(msg(4, ...u16(65535, 2, 0, 0), 0x00, 0x80, 0xff, 0x7f, 0x01));
    expect(audio).toMatchObject({ kind: "audio", rate: 65535, channels: 2 });
    // The trailing odd byte is left out.
    expect([...(audio as { samples: Int16Array }).samples]).toEqual([-32768, 32767]);
    expect(readDesktopMessage(event('{"type":"connected","width":1280,"height":800}'))).toEqual({
      kind: "event",
      event: { type: "connected", width: 1280, height: 800 },
    });
    expect(readDesktopMessage(event('{"type":"closed","reason":null,"error":false}'))).toEqual({
      kind: "event",
      event: { type: "closed", reason: null, error: false, kind: "other" },
    });
    // The kind the back end sent; a name this page does not know is "other".
    for (const [sent, kind] of [
      ['"auth_refused"', "auth_refused"],
      ['"some_new_kind"', "other"],
      ["7", "other"],
    ]) {
      expect(
        readDesktopMessage(event(`{"type":"closed","reason":"x","error":true,"kind":${sent}}`)),
      ).toEqual({ kind: "event", event: { type: "closed", reason: "x", error: true, kind } });
    }
    expect(
      readDesktopMessage(
        event('{"type":"clipboardFiles","state":"downloading","count":3,"bytes":6291456}'),
      ),
    ).toEqual({
      kind: "event",
      event: { type: "clipboardFiles", state: "downloading", count: 3, bytes: 6291456 },
    });
  });

  it("reads bitmaps without copying their pixels", () => {
    const frame = msg(2, ...u16(0, 0, 1, 1), 1, 2, 3, 4);
    const m = readDesktopMessage(frame) as { pixels: Uint8Array };
    expect(m.pixels.buffer).toBe(frame.buffer);
    expect(m.pixels.byteOffset).toBe(9);
  });

  it.each([
    ["empty", msg()],
    ["unknown kind", msg(9, ...u16(0, 0, 1, 1), 1, 2, 3, 4)],
    ["kind 0", msg(0)],
    ["header cut short", msg(2, ...u16(0, 0, 1))],
    ["only the kind", msg(3)],
    ["pixels one byte short", msg(2, ...u16(0, 0, 1, 1), 1, 2, 3)],
    ["pixels one byte long", msg(2, ...u16(0, 0, 1, 1), 1, 2, 3, 4, 5)],
    ["size that overflows the payload", msg(2, ...u16(0, 0, 65535, 65535), 1, 2, 3, 4)],
    ["pointer with lying size", msg(3, ...u16(2, 2, 0, 0), 1, 2, 3, 4)],
    ["audio header cut short", msg(4, ...u16(44100, 2))],
    ["event that is not JSON", event("{type:connected")],
    ["event that is not UTF-8", msg(1, 0xff, 0xfe, 0x7b, 0x7d)],
    ["event that is an array", event("[1,2]")],
    ["event that is null", event("null")],
    ["event with unknown type", event('{"type":"reboot"}')],
    ["event with wrong-case type", event('{"type":"Connected","width":1,"height":1}')],
    ["connected without height", event('{"type":"connected","width":10}')],
    ["connected with negative size", event('{"type":"connected","width":-1,"height":5}')],
    ["connected with fractional size", event('{"type":"resized","width":1.5,"height":5}')],
    ["connected beyond 16 bits", event('{"type":"connected","width":70000,"height":5}')],
    ["clipboardText without text", event('{"type":"clipboardText"}')],
    ["closed with numeric reason", event('{"type":"closed","reason":5,"error":true}')],
    [
      "clipboardFiles with negative count",
      event('{"type":"clipboardFiles","state":"x","count":-1,"bytes":0}'),
    ],
  ])("drops a hostile or short frame: %s", (_name, frame) => {
    expect(readDesktopMessage(frame)).toBeNull();
  });

  it("drops frames of every length cut from a good one", () => {
    const good = msg(2, ...u16(1, 1, 2, 2), ...new Array(16).fill(9));
    for (let n = 0; n < good.length; n++)
      expect(readDesktopMessage(good.subarray(0, n))).toBeNull();
    expect(readDesktopMessage(good)).not.toBeNull();
  });
});

describe("VNC keys, mouse and typing", () => {
  it.each([
    ["Backspace", "Backspace", 65288],
    ["Tab", "Tab", 65289],
    ["Enter", "Enter", 65293],
    ["NumpadEnter", "Enter", 65421],
    ["Escape", "Escape", 65307],
    ["Delete", "Delete", 65535],
    ["Insert", "Insert", 65379],
    ["Home", "Home", 65360],
    ["End", "End", 65367],
    ["PageUp", "PageUp", 65365],
    ["PageDown", "PageDown", 65366],
    ["ArrowLeft", "ArrowLeft", 65361],
    ["ArrowUp", "ArrowUp", 65362],
    ["ArrowRight", "ArrowRight", 65363],
    ["ArrowDown", "ArrowDown", 65364],
    ["ShiftLeft", "Shift", 65505],
    ["ShiftRight", "Shift", 65506],
    ["ControlLeft", "Control", 65507],
    ["ControlRight", "Control", 65508],
    ["AltLeft", "Alt", 65513],
    ["AltRight", "AltGraph", 65027],
    ["MetaLeft", "Meta", 65515],
    ["MetaRight", "Meta", 65516],
    ["CapsLock", "CapsLock", 65509],
    ["NumLock", "NumLock", 65407],
    ["ScrollLock", "ScrollLock", 65300],
    ["Pause", "Pause", 65299],
    ["PrintScreen", "PrintScreen", 65377],
    ["ContextMenu", "ContextMenu", 65383],
    ["F1", "F1", 65470],
    ["F5", "F5", 65474],
    ["F12", "F12", 65481],
    ["KeyA", "a", 97],
    ["KeyA", "A", 65],
    ["Digit1", "!", 33],
    ["Semicolon", "é", 233],
    ["KeyE", "€", 16785580],
    ["KeyQ", "😀", 16777216 + 0x1f600],
    ["Space", " ", 32],
    ["Quote", "Dead", null],
    ["KeyA", "Unidentified", null],
    ["KeyA", "Process", null],
    ["KeyX", "\u0001", null],
    ["KeyX", "ab", null],
  ])("%s with text %j sends keysym %s", (code, key, keysym) => {
    expect(keysymFor(code, key)).toBe(keysym);
  });

  it("releases the keysym the press sent, whatever the layout says later", () => {
    const held = new HeldKeys();
    expect(held.down("KeyQ", "q")).toEqual({ type: "key", keysym: 113, down: true });
    expect(held.up("KeyQ", "a")).toEqual({ type: "key", keysym: 113, down: false });
    // Not remembered: the key's own text decides.
    expect(held.up("KeyW", "w")).toEqual({ type: "key", keysym: 119, down: false });
    held.down("ShiftLeft", "Shift");
    held.down("KeyA", "A");
    expect(held.releaseAll()).toEqual([
      { type: "key", keysym: 65505, down: false },
      { type: "key", keysym: 65, down: false },
    ]);
    expect(held.releaseAll()).toEqual([]);
  });

  it.each([
    [0, 0],
    [1, 1],
    [4, 2],
    [2, 4],
    [7, 7],
    [8 | 16, 0],
  ])("page buttons %i give mask %i", (page, mask) => {
    expect(buttonMask(page)).toBe(mask);
  });

  it.each([
    ["down with the left button", 0, 100, 1, [17, 1]],
    ["up", 0, -3, 0, [8, 0]],
    ["left", -5, 0, 0, [32, 0]],
    ["right and down, vertical first", 2, 2, 4, [20, 4, 68, 4]],
    ["no movement", 0, 0, 0, []],
  ])("wheel %s", (_n, dx, dy, mask, masks) => {
    const events = wheelEvents(3, 4, mask as number, dx as number, dy as number);
    expect(events.map((e) => e.buttons)).toEqual(masks);
    expect(events.every((e) => e.type === "pointer" && e.x === 3 && e.y === 4)).toBe(true);
  });

  it("sends Ctrl+Alt+Del as three presses and their releases in reverse", () => {
    expect(ctrlAltDelEvents().map((e) => [e.keysym, e.down])).toEqual([
      [65507, true],
      [65513, true],
      [65535, true],
      [65535, false],
      [65513, false],
      [65507, false],
    ]);
  });

  it("types a Latin-1 text after handing it to the server's clipboard", () => {
    const events = typeTextEvents("Olá\r\nmundo");
    expect(events[0]).toEqual({ type: "clipboard", text: "Olá\r\nmundo" });
    const keys = events.slice(1);
    expect(keys).toHaveLength(18);
    const downs = keys.filter((e) => e.down).map((e) => e.keysym);
    expect(downs).toEqual([79, 108, 225, 65293, 109, 117, 110, 100, 111]);
    // Each press is followed by its release.
    keys.forEach((e, i) => expect(e.down).toBe(i % 2 === 0));
  });

  it("types other texts key by key only", () => {
    const events = typeTextEvents("a€\tb");
    expect(events.some((e) => e.type === "clipboard")).toBe(false);
    expect(events.filter((e) => e.down).map((e) => e.keysym)).toEqual([97, 16785580, 65289, 98]);
  });
});

describe("RDP keys, wheel and typing", () => {
  beforeEach(() => useLanguageStore.getState().setPref("pt"));
  it.each([
    ["Escape", 1, false],
    ["Digit1", 2, false],
    ["Digit9", 10, false],
    ["Digit0", 11, false],
    ["Minus", 12, false],
    ["Equal", 13, false],
    ["Backspace", 14, false],
    ["Tab", 15, false],
    ["KeyQ", 16, false],
    ["KeyP", 25, false],
    ["BracketLeft", 26, false],
    ["BracketRight", 27, false],
    ["Enter", 28, false],
    ["ControlLeft", 29, false],
    ["KeyA", 30, false],
    ["KeyL", 38, false],
    ["Semicolon", 39, false],
    ["Quote", 40, false],
    ["Backquote", 41, false],
    ["ShiftLeft", 42, false],
    ["Backslash", 43, false],
    ["KeyZ", 44, false],
    ["KeyM", 50, false],
    ["Comma", 51, false],
    ["Period", 52, false],
    ["Slash", 53, false],
    ["ShiftRight", 54, false],
    ["NumpadMultiply", 55, false],
    ["AltLeft", 56, false],
    ["Space", 57, false],
    ["CapsLock", 58, false],
    ["F1", 59, false],
    ["F10", 68, false],
    ["NumLock", 69, false],
    ["ScrollLock", 70, false],
    ["Numpad7", 71, false],
    ["Numpad8", 72, false],
    ["Numpad9", 73, false],
    ["NumpadSubtract", 74, false],
    ["Numpad4", 75, false],
    ["Numpad5", 76, false],
    ["Numpad6", 77, false],
    ["NumpadAdd", 78, false],
    ["Numpad1", 79, false],
    ["Numpad2", 80, false],
    ["Numpad3", 81, false],
    ["Numpad0", 82, false],
    ["NumpadDecimal", 83, false],
    ["IntlBackslash", 86, false],
    ["F11", 87, false],
    ["F12", 88, false],
    ["IntlRo", 115, false],
    ["IntlYen", 125, false],
    ["NumpadComma", 126, false],
    ["NumpadEnter", 28, true],
    ["ControlRight", 29, true],
    ["NumpadDivide", 53, true],
    ["PrintScreen", 55, true],
    ["AltRight", 56, true],
    ["Home", 71, true],
    ["ArrowUp", 72, true],
    ["PageUp", 73, true],
    ["ArrowLeft", 75, true],
    ["ArrowRight", 77, true],
    ["End", 79, true],
    ["ArrowDown", 80, true],
    ["PageDown", 81, true],
    ["Insert", 82, true],
    ["Delete", 83, true],
    ["MetaLeft", 91, true],
    ["MetaRight", 92, true],
    ["ContextMenu", 93, true],
  ])("%s is scan code %i (extended %s)", (code, sc, ext) => {
    expect(scanCode(code)).toEqual({ code: sc, ext });
  });

  it("falls back to one UTF-16 unit, and to nothing", () => {
    expect(rdpKeyEvent("KeyA", "a", true)).toEqual({
      type: "key",
      code: 30,
      ext: false,
      down: true,
    });
    expect(rdpKeyEvent("Lang1", "ñ", true)).toEqual({ type: "unicode", ch: 241, down: true });
    expect(rdpKeyEvent("Lang1", "😀", true)).toBeNull();
    expect(rdpKeyEvent("AudioVolumeUp", "AudioVolumeUp", false)).toBeNull();
  });

  it.each([
    [100, 0, -120],
    [-100, 0, 120],
    [3, 1, -120],
    [60, 1, -1200],
    [-60, 1, 1200],
    [1, 2, -480],
    [50, 0, -60],
    [0.4, 0, 0],
  ])("W(%d) in mode %i is %i", (d, mode, w) => {
    expect(wheelDelta(d, mode as 0 | 1 | 2)).toBe(w);
  });

  it("sends vertical and horizontal wheel movements the RDP way", () => {
    expect(rdpWheelEvents(5, 6, 100, 0, 0)).toEqual([
      { type: "wheel", x: 5, y: 6, delta: 120, horizontal: true },
    ]);
    expect(rdpWheelEvents(5, 6, 0, 100, 0)).toEqual([
      { type: "wheel", x: 5, y: 6, delta: -120, horizontal: false },
    ]);
    expect(rdpWheelEvents(5, 6, -100, 3, 1).map((e) => [e.delta, e.horizontal])).toEqual([
      [-120, false],
      [-1200, true],
    ]);
    expect(rdpWheelEvents(5, 6, 0, 0, 0)).toEqual([]);
  });

  it("sends Ctrl+Alt+Del by scan codes", () => {
    expect(rdpCtrlAltDelEvents().map((e) => [e.code, e.ext, e.down])).toEqual([
      [29, false, true],
      [56, false, true],
      [83, true, true],
      [83, true, false],
      [56, false, false],
      [29, false, false],
    ]);
  });

  it("types line breaks as Enter and everything else as UTF-16 units", () => {
    const events = rdpTypeTextEvents("a\r\n😀");
    expect(
      events.map((e) => (e.type === "key" ? `k${e.code}` : `u${e.ch}`) + (e.down ? "+" : "-")),
    ).toEqual(["u97+", "u97-", "k28+", "k28-", "u55357+", "u55357-", "u56832+", "u56832-"]);
  });

  it.each([
    [0, "pt-BR", "0 B"],
    [1023, "pt-BR", "1023 B"],
    [1024, "pt-BR", "1,0 KB"],
    [6291456, "pt-BR", "6,0 MB"],
    [1536, "en-US", "1.5 KB"],
    [5 * 1024 ** 4, "en-US", "5.0 TB"],
    [3 * 1024 ** 5, "en-US", "3,072.0 TB"],
  ])("%d bytes in %s read %s", (bytes, locale, text) => {
    expect(sizeText(bytes, locale)).toBe(text);
  });

  it("tells of file copies from the server", () => {
    const n = (e: { state: string; count: number; bytes: number; message?: string }) =>
      clipboardFilesNotice(e, "pt-BR");
    expect(n({ state: "downloading", count: 3, bytes: 4 * 1024 * 1024 })).toBeNull();
    expect(n({ state: "downloading", count: 3, bytes: 6 * 1024 * 1024 })).toEqual({
      kind: "info",
      text: "Copiando 3 arquivos do servidor (6,0 MB)…",
    });
    expect(n({ state: "downloading", count: 1, bytes: 6 * 1024 * 1024 })?.text).toBe(
      "Copiando 1 arquivo do servidor (6,0 MB)…",
    );
    expect(n({ state: "ready", count: 1, bytes: 0 })).toEqual({
      kind: "success",
      text: "1 arquivo do servidor pronto para colar (Ctrl+V).",
    });
    expect(n({ state: "ready", count: 2, bytes: 0 })?.text).toBe(
      "2 arquivos do servidor prontos para colar (Ctrl+V).",
    );
    expect(n({ state: "error", count: 0, bytes: 0, message: "disco cheio" })).toEqual({
      kind: "error",
      text: "Não foi possível copiar os arquivos do servidor: disco cheio",
    });
    expect(n({ state: "odd", count: 0, bytes: 0 })?.text).toBe(
      "Não foi possível copiar os arquivos do servidor: erro desconhecido",
    );
  });
});

describe("desktop geometry", () => {
  it.each([
    [
      "centre of a letterboxed desktop",
      480,
      480,
      { left: 0, top: 0, width: 960, height: 960 },
      1920,
      1080,
      960,
      540,
    ],
    [
      "top-left of the picture",
      0,
      210,
      { left: 0, top: 0, width: 960, height: 960 },
      1920,
      1080,
      0,
      0,
    ],
    [
      "inside the letterbox band above",
      100,
      10,
      { left: 0, top: 0, width: 960, height: 960 },
      1920,
      1080,
      200,
      0,
    ],
    [
      "beyond the right edge",
      2000,
      100,
      { left: 0, top: 0, width: 960, height: 960 },
      1920,
      1080,
      1919,
      0,
    ],
    [
      "offset rectangle, real size",
      110,
      70,
      { left: 100, top: 50, width: 800, height: 600 },
      800,
      600,
      10,
      20,
    ],
    ["pillarboxed", 250, 100, { left: 0, top: 0, width: 500, height: 200 }, 400, 400, 200, 200],
    ["empty canvas", 5, 5, { left: 0, top: 0, width: 100, height: 100 }, 0, 0, 0, 0],
  ])("%s", (_n, cx, cy, rect, cw, ch, x, y) => {
    expect(
      desktopPoint(cx as number, cy as number, rect as never, cw as number, ch as number),
    ).toEqual({ x, y });
  });

  // While the window draws the picture, the point is where the window shows it.
  it.each([
    // 952 wide in a 960.5 box: the window shows it at its real size from x 4 (4.25 rounded).
    [
      "nearly filling",
      956,
      10,
      { left: 0, top: 0, width: 960.5, height: 692 },
      952,
      692,
      952 - 1,
      10,
    ],
    [
      "nearly filling, left edge",
      4,
      10,
      { left: 0, top: 0, width: 960.5, height: 692 },
      952,
      692,
      0,
      10,
    ],
    // Scaled by more than 2 %: as the canvas.
    ["scaled", 974, 600, { left: 0, top: 0, width: 1100, height: 660 }, 800, 600, 785, 545],
  ])("%s, drawn by the window", (_n, cx, cy, rect, cw, ch, x, y) => {
    expect(
      desktopPoint(cx as number, cy as number, rect as never, cw as number, ch as number, true),
    ).toEqual({ x, y });
  });

  it.each([
    [1001, 699, 1000, 698],
    [150, 5000, 200, 4096],
    [1280.7, 801.9, 1280, 800],
    [0, 0, 200, 200],
  ])("an area of %d × %d asks for %d × %d", (w, h, ww, wh) => {
    expect(wantedSize(w, h)).toEqual({ width: ww, height: wh });
  });
});

describe("input batching", () => {
  function setup(merge = vncMerge) {
    let fire: (() => void) | null = null;
    const sent: Array<[string, InputEvent[]]> = [];
    let session: string | null = "s1";
    const q = createInputQueue(
      () => session,
      (id, events) => sent.push([id, events]),
      merge,
      { set: (fn) => ((fire = fn), 1), clear: () => (fire = null) },
    );
    return {
      q,
      sent,
      tick: () => fire?.(),
      end: () => (session = null),
      get armed() {
        return fire !== null;
      },
    };
  }

  it.each([
    [
      "two acks become one with the sum",
      vncMerge,
      [
        { type: "ack", bytes: 4 },
        { type: "ack", bytes: 400 },
      ],
      [{ type: "ack", bytes: 404 }],
    ],
    [
      "acks apart stay apart",
      vncMerge,
      [
        { type: "ack", bytes: 4 },
        { type: "key", keysym: 97, down: true },
        { type: "ack", bytes: 8 },
      ],
      [
        { type: "ack", bytes: 4 },
        { type: "key", keysym: 97, down: true },
        { type: "ack", bytes: 8 },
      ],
    ],
    [
      "VNC moves with the same buttons keep the last",
      vncMerge,
      [
        { type: "pointer", x: 1, y: 1, buttons: 0 },
        { type: "pointer", x: 2, y: 2, buttons: 0 },
      ],
      [{ type: "pointer", x: 2, y: 2, buttons: 0 }],
    ],
    [
      "VNC press and release both go",
      vncMerge,
      [
        { type: "pointer", x: 1, y: 1, buttons: 1 },
        { type: "pointer", x: 1, y: 1, buttons: 0 },
      ],
      [
        { type: "pointer", x: 1, y: 1, buttons: 1 },
        { type: "pointer", x: 1, y: 1, buttons: 0 },
      ],
    ],
    [
      "RDP moves keep the last",
      rdpMerge,
      [
        { type: "move", x: 1, y: 1 },
        { type: "move", x: 5, y: 6 },
      ],
      [{ type: "move", x: 5, y: 6 }],
    ],
    [
      "RDP move, button, move stay three",
      rdpMerge,
      [
        { type: "move", x: 1, y: 1 },
        { type: "button", x: 1, y: 1, button: 0, down: true },
        { type: "move", x: 2, y: 2 },
      ],
      [
        { type: "move", x: 1, y: 1 },
        { type: "button", x: 1, y: 1, button: 0, down: true },
        { type: "move", x: 2, y: 2 },
      ],
    ],
    [
      "RDP acks merge too",
      rdpMerge,
      [
        { type: "ack", bytes: 1 },
        { type: "ack", bytes: 2 },
        { type: "ack", bytes: 3 },
      ],
      [{ type: "ack", bytes: 6 }],
    ],
  ])("%s", (_n, merge, events, expected) => {
    const t = setup(merge);
    for (const e of events) t.q.push(e as InputEvent);
    expect(t.sent).toEqual([]);
    t.tick();
    expect(t.sent).toEqual([["s1", expected]]);
  });

  it("queues nothing without a session and sends nothing after it ended", () => {
    const t = setup();
    t.q.push({ type: "ack", bytes: 1 });
    t.end();
    t.tick();
    expect(t.sent).toEqual([]);
    t.q.push({ type: "ack", bytes: 1 });
    expect(t.armed).toBe(false);
    expect(t.q.pending).toEqual([]);
  });

  it("starts one timer per batch", () => {
    const t = setup();
    t.q.push({ type: "key", keysym: 1, down: true });
    t.q.push({ type: "key", keysym: 1, down: false });
    t.tick();
    t.q.push({ type: "key", keysym: 2, down: true });
    t.tick();
    expect(t.sent.map(([, e]) => e.length)).toEqual([2, 1]);
  });

  it("sends a key once the current task is done, with what waited before it, not on the timer", async () => {
    const t = setup();
    t.q.push({ type: "pointer", x: 1, y: 1, buttons: 0 });
    t.q.pushNow({ type: "key", keysym: 97, down: true });
    t.q.pushNow({ type: "key", keysym: 97, down: false });
    expect(t.sent).toEqual([]);
    await Promise.resolve();
    expect(t.sent).toEqual([
      [
        "s1",
        [
          { type: "pointer", x: 1, y: 1, buttons: 0 },
          { type: "key", keysym: 97, down: true },
          { type: "key", keysym: 97, down: false },
        ],
      ],
    ]);
    expect(t.armed).toBe(false);
    // A pointer move alone still waits for the timer.
    t.q.push({ type: "pointer", x: 2, y: 2, buttons: 0 });
    await Promise.resolve();
    expect(t.sent).toHaveLength(1);
    t.tick();
    expect(t.sent).toHaveLength(2);
  });
});

describe("snapshot file names", () => {
  const when = new Date(Date.UTC(2026, 11, 1, 14, 5, 9));
  it.each([
    ["Servidor", "Servidor_2026-12-01_14-05-09.png"],
    ['a\\b/c:d*e?f"g<h>i|j', "a_b_c_d_e_f_g_h_i_j_2026-12-01_14-05-09.png"],
    ["x://y", "x_y_2026-12-01_14-05-09.png"],
    ["Sala 3 (2)", "Sala 3 (2)_2026-12-01_14-05-09.png"],
  ])("%j gives %j", (title, name) => {
    expect(snapshotFileName(title, when)).toBe(name);
  });
  it("joins with the system's separator", () => {
    expect(joinPath("/home/u/Imagens", "a.png", false)).toBe("/home/u/Imagens/a.png");
    expect(joinPath("/home/u/", "a.png", false)).toBe("/home/u/a.png");
    expect(joinPath("C:\\Users\\u", "a.png", true)).toBe("C:\\Users\\u\\a.png");
  });
});

describe("sound player", () => {
  class FakeSink implements AudioSink {
    currentTime = 10;
    state = "suspended";
    resumes = 0;
    closed = false;
    starts: Array<{ at: number; frames: number; rate: number; data: number[][] }> = [];
    destination = {} as AudioNode;
    async resume() {
      this.resumes++;
      this.state = "running";
    }
    async close() {
      this.closed = true;
    }
    createBuffer(channels: number, frames: number, rate: number) {
      const data = Array.from({ length: channels }, () => new Float32Array(frames));
      return {
        duration: frames / rate,
        getChannelData: (c: number) => data[c],
        _info: { frames, rate, data },
      } as unknown as AudioBuffer;
    }
    createBufferSource() {
      const sink = this;
      const node = {
        buffer: null as null | { _info: { frames: number; rate: number; data: Float32Array[] } },
        connect() {},
        start(at: number) {
          const i = node.buffer?._info as { frames: number; rate: number; data: Float32Array[] };
          sink.starts.push({ at, frames: i.frames, rate: i.rate, data: i.data.map((d) => [...d]) });
        },
      };
      return node as unknown as AudioBufferSourceNode;
    }
  }

  it.each([
    ["just scheduled ahead", 10.2, 10, 10.2],
    ["in the past", 9, 10, 10.06],
    ["too far ahead", 10.6, 10, 10.06],
    ["never played", 0, 10, 10.06],
  ])("a block due %s", (_n, play, now, at) => {
    expect(startTime(play, now)).toBeCloseTo(at, 9);
  });

  it("plays blocks back to back, split per channel, and restarts after a gap", () => {
    const sink = new FakeSink();
    const p = new SoundPlayer(() => sink);
    p.play(1000, 2, new Int16Array([16384, -32768, 0, 32767, 5]));
    expect(sink.resumes).toBe(1);
    expect(sink.starts).toHaveLength(1);
    const first = sink.starts[0] as (typeof sink.starts)[0];
    expect(first.at).toBeCloseTo(10.06, 9);
    expect(first.frames).toBe(2);
    expect(first.data).toEqual([
      [0.5, 0],
      [-1, 32767 / 32768],
    ]);
    p.play(1000, 2, new Int16Array(200));
    expect(sink.starts[1]?.at).toBeCloseTo(10.062, 9);
    sink.currentTime = 20;
    p.play(1000, 1, new Int16Array(10));
    expect(sink.starts[2]?.at).toBeCloseTo(20.06, 9);
    p.play(1000, 0, new Int16Array(10));
    p.play(1000, 1, new Int16Array(0));
    expect(sink.starts).toHaveLength(3);
    p.close();
    expect(sink.closed).toBe(true);
    expect(p.scheduledUntil).toBe(0);
    p.play(1000, 1, new Int16Array(10));
    expect(sink.starts).toHaveLength(3);
  });

  it("creates no context before the first block", () => {
    let made = 0;
    const p = new SoundPlayer(() => (made++, new FakeSink()));
    p.resume();
    p.close();
    expect(made).toBe(0);
  });
});
