import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createOutputBatcher, kBatchDelayMs } from "./batcher";
import { type TextBuffer, bufferText } from "./bufferText";
import { inFolder, outputFileName } from "./fileNames";
import { keyAction, mouseAction } from "./input";
import { osc7Path } from "./osc7";
import { type TerminalOutput, deliverOutputBytes, deliverOutputMessage } from "./output";

const bytes = (s: string) => new TextEncoder().encode(s);
const text = (b: Uint8Array) => new TextDecoder().decode(b);

describe("output batching", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // The clock the batcher reads, moved with the fake timers.
  let clock = 0;
  const batcher = (writes: string[]) =>
    createOutputBatcher(
      (block) => writes.push(text(block)),
      kBatchDelayMs,
      () => clock,
    );
  const advance = (ms: number) => {
    clock += ms;
    vi.advanceTimersByTime(ms);
  };
  beforeEach(() => {
    clock = 1000;
  });

  it("writes a lone piece (an echo) at once, and again after a quiet spell", () => {
    const writes: string[] = [];
    const b = batcher(writes);
    b.push(bytes("a"));
    expect(writes).toEqual(["a"]);
    advance(kBatchDelayMs);
    b.push(bytes("b"));
    expect(writes).toEqual(["a", "b"]);
  });

  it("joins a flood into one write per 16 ms, in order, and then writes at once again", () => {
    const writes: string[] = [];
    const b = batcher(writes);
    b.push(bytes("first"));
    advance(2);
    for (let i = 0; i < 50; i++) b.push(bytes(`${i},`));
    // Held until 16 ms after the last write, not after the first held piece.
    advance(kBatchDelayMs - 3);
    expect(writes).toEqual(["first"]);
    b.push(bytes("last"));
    advance(1);
    expect(writes).toEqual([
      "first",
      `${Array.from({ length: 50 }, (_, i) => `${i},`).join("")}last`,
    ]);
    b.push(bytes("more"));
    expect(writes).toHaveLength(2);
    advance(kBatchDelayMs);
    expect(writes[2]).toBe("more");
    advance(kBatchDelayMs);
    b.push(bytes("x"));
    expect(writes).toEqual([writes[0], writes[1], "more", "x"]);
  });

  it("writes an echo at once with what it held, marked to be drawn at once", () => {
    const writes: Array<[string, boolean]> = [];
    const b = createOutputBatcher(
      (block, urgent) => writes.push([text(block), urgent]),
      kBatchDelayMs,
      () => clock,
    );
    b.push(bytes("a"));
    advance(2);
    b.push(bytes("b"));
    b.pushNow(bytes("c"));
    expect(writes).toEqual([
      ["a", false],
      ["bc", true],
    ]);
    advance(100);
    expect(writes).toHaveLength(2);
    b.pushNow(new Uint8Array());
    expect(writes).toHaveLength(2);
  });

  it("flushes at once on demand and drops its queue when disposed", () => {
    const writes: string[] = [];
    const b = batcher(writes);
    b.push(bytes("a"));
    b.push(bytes("b"));
    b.push(bytes("c"));
    b.flush();
    expect(writes).toEqual(["a", "bc"]);
    b.push(bytes("d"));
    b.dispose();
    advance(100);
    expect(writes).toEqual(["a", "bc"]);
  });
});

describe("channel messages", () => {
  const record = () => {
    const got: unknown[] = [];
    const out: TerminalOutput = {
      onData: (b) => got.push(Array.from(b)),
      onClosed: (reason, code) => got.push({ reason, code }),
    };
    return { got, out };
  };
  it.each([
    ["data as base64, bytes not valid UTF-8 kept", { type: "data", data: "/wBh" }, [[255, 0, 97]]],
    ["empty data", { type: "data", data: "" }, []],
    ["broken base64 dropped", { type: "data", data: "%%%" }, []],
    ["closed with a code", { type: "closed", reason: null, code: 0 }, [{ reason: null, code: 0 }]],
    [
      "closed with a reason",
      { type: "closed", reason: "conexão perdida: x", code: null },
      [{ reason: "conexão perdida: x", code: null }],
    ],
    ["unknown type", { type: "other" }, []],
    ["not an object", "data", []],
  ])("%s", (_name, message, expected) => {
    const { got, out } = record();
    deliverOutputMessage(message, out);
    expect(got).toEqual(expected);
  });

  const closed = (json: string) => [1, ...new TextEncoder().encode(json)];
  it.each([
    ["output as it came, bytes not valid UTF-8 kept", [0, 255, 0, 97], [[255, 0, 97]]],
    ["output tag without bytes", [0], []],
    [
      "closed with a code",
      closed('{"type":"closed","reason":null,"code":3}'),
      [{ reason: null, code: 3 }],
    ],
    [
      "closed with a reason",
      closed('{"type":"closed","reason":"fim","code":null}'),
      [{ reason: "fim", code: null }],
    ],
    ["closed text that is not JSON", closed("{oops"), []],
    ["unknown tag", [7, 1, 2], []],
    ["empty message", [], []],
  ])("bytes: %s", (_name, message, expected) => {
    const { got, out } = record();
    deliverOutputBytes(Uint8Array.from(message), out);
    expect(got).toEqual(expected);
  });
});

describe("keys and mouse", () => {
  const key = (
    k: string,
    mods: Partial<Record<"ctrl" | "shift" | "alt" | "meta", boolean>> = {},
  ) => ({
    type: "keydown",
    key: k,
    ctrlKey: !!mods.ctrl,
    shiftKey: !!mods.shift,
    altKey: !!mods.alt,
    metaKey: !!mods.meta,
  });
  it.each([
    [key("F11"), "window"],
    [key("C", { ctrl: true, shift: true }), "copy"],
    [key("V", { ctrl: true, shift: true }), "paste"],
    [key("S", { ctrl: true, shift: true }), "snapshot"],
    [key("F", { ctrl: true, shift: true }), "search"],
    [key("K", { ctrl: true, shift: true }), "commands"],
    [key("c", { ctrl: true }), null], // Ctrl+C interrupts the remote program
    [key("v", { ctrl: true }), null],
    [key("C", { ctrl: true, shift: true, alt: true }), null],
    [key("X", { ctrl: true, shift: true }), null],
    [key("a"), null],
  ])("%j → %s", (e, expected) => {
    expect(keyAction(e)).toBe(expected);
  });

  it.each([
    [2, { rightClick: "paste" }, false, "paste"],
    [2, { rightClick: "paste" }, true, "paste"],
    [2, { rightClick: "copyOrPaste" }, true, "copy"],
    [2, { rightClick: "copyOrPaste" }, false, "paste"],
    [2, { rightClick: "none" }, true, null],
    [2, {}, false, "paste"],
    [1, { middleClickPaste: true }, false, "paste"],
    [1, { middleClickPaste: false }, false, null],
    [0, { rightClick: "paste", middleClickPaste: true }, true, null],
  ])("button %i with %j (selection %s) → %s", (button, settings, sel, expected) => {
    expect(mouseAction(button, settings, sel)).toBe(expected);
  });
});

describe("copy all output", () => {
  const buffer = (rows: Array<[string, boolean?]>): TextBuffer => ({
    length: rows.length,
    getLine: (y) => {
      const r = rows[y];
      if (!r) return undefined;
      return {
        isWrapped: r[1] === true,
        translateToString: (trim) => (trim ? r[0].replace(/\s+$/, "") : r[0]),
      };
    },
  });
  it.each([
    ["empty terminal", [["   "], [""]], ""],
    [
      "trailing blanks and empty lines dropped",
      [["$ ls   "], ["a  b  "], [""], ["  "]],
      "$ ls\na  b\n",
    ],
    [
      "a wrapped row joins its line, keeping the blank at the wrap",
      [["hello "], ["world  ", true], ["x"]],
      "hello world\nx\n",
    ],
    ["empty lines inside kept", [["a"], [""], ["b"]], "a\n\nb\n"],
  ] as Array<[string, Array<[string, boolean?]>, string]>)("%s", (_name, rows, expected) => {
    expect(bufferText(buffer(rows))).toBe(expected);
  });
});

describe("file names and OSC 7", () => {
  const when = new Date(2024, 0, 2, 3, 4, 5);
  it.each([
    ["web-01", ".txt", "web-01_2024-01-02_03-04-05.txt"],
    ['a<b>c:d"e/f\\g|h?i*j', ".log", "a_b_c_d_e_f_g_h_i_j_2024-01-02_03-04-05.log"],
    ["  tab\u0007x  ", ".png", "tab_x_2024-01-02_03-04-05.png"],
    ["   ", ".txt", "terminal_2024-01-02_03-04-05.txt"],
  ])("%j%s → %s", (title, ext, expected) => {
    expect(outputFileName(title, ext, when)).toBe(expected);
  });
  it("places names in folders", () => {
    expect(inFolder(null, "x")).toBe("x");
    expect(inFolder("/logs", "x")).toBe("/logs/x");
    expect(inFolder("/logs/", "x")).toBe("/logs/x");
  });

  it.each([
    ["file://host/home/u", "/home/u"],
    ["file:///tmp", "/tmp"],
    ["file://h/srv/my%20app", "/srv/my app"],
    ["file://h/bad%zzpath", "/bad%zzpath"],
    ["file://h", null],
    ["file://hrelative", null],
    ["http://h/x", null],
    ["/just/a/path", null],
  ])("OSC 7 %j → %j", (data, expected) => {
    expect(osc7Path(data)).toBe(expected);
  });
});
