import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { byteChannel } from "./channel";
import { createBytePuller, splitByteRun } from "./byteRun";
import { type FakeBridge, encodeByteRun, installFakeBridge } from "./fakeBridge";

const bytes = (...values: number[]) => new Uint8Array(values);
const list = (messages: Uint8Array[]) => messages.map((m) => [...m]);
// Lets every promise continuation that is already due run.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("splitByteRun", () => {
  it.each([
    ["an empty answer", bytes(), []],
    ["one message", bytes(3, 0, 0, 0, 7, 8, 9), [[7, 8, 9]]],
    [
      "an empty message between others",
      bytes(1, 0, 0, 0, 5, 0, 0, 0, 0, 2, 0, 0, 0, 6, 6),
      [[5], [], [6, 6]],
    ],
    ["only empty messages", bytes(0, 0, 0, 0, 0, 0, 0, 0), [[], []]],
    // a payload that looks like a length prefix stays payload
    ["a payload of prefix-like bytes", bytes(4, 0, 0, 0, 1, 0, 0, 0), [[1, 0, 0, 0]]],
  ])("splits %s", (_name, body, expected) => {
    expect(list(splitByteRun(body))).toEqual(expected);
  });

  it("reads the length little-endian, past 16 bits", () => {
    const payload = new Uint8Array(70_000).map((_, i) => i % 251);
    const [only, ...rest] = splitByteRun(encodeByteRun([payload]));
    expect(rest).toEqual([]);
    expect(only?.byteLength).toBe(70_000);
    expect(only?.[69_999]).toBe(69_999 % 251);
  });

  it("splits a view into a larger buffer without reading outside it", () => {
    const backing = bytes(9, 9, 1, 0, 0, 0, 42, 9);
    expect(list(splitByteRun(backing.subarray(2, 7)))).toEqual([[42]]);
  });

  it.each([
    ["a cut length prefix", bytes(1, 0, 0, 0, 5, 2, 0)],
    ["a cut message", bytes(3, 0, 0, 0, 1, 2)],
  ])("refuses %s", (_name, body) => {
    expect(() => splitByteRun(body)).toThrow(RangeError);
  });
});

describe("createBytePuller", () => {
  it("coalesces signals that arrive during a fetch into one more fetch, keeping order", async () => {
    const answers = [encodeByteRun([bytes(1), bytes(2)]), encodeByteRun([bytes(3)]), bytes()];
    const gates: Array<() => void> = [];
    let fetches = 0;
    const fetchRun = () => {
      fetches++;
      const body = answers.shift() ?? bytes();
      return new Promise<Uint8Array>((resolve) => gates.push(() => resolve(body)));
    };
    const got: number[][] = [];
    const signal = createBytePuller(fetchRun, (m) => got.push([...m]));

    signal();
    signal();
    signal(); // both while the first fetch is under way
    expect(fetches).toBe(1);
    gates.shift()?.();
    await settle();
    expect(fetches).toBe(2);
    gates.shift()?.();
    await settle();
    expect(got).toEqual([[1], [2], [3]]);
    expect(fetches).toBe(2);

    signal(); // idle again: a new signal starts a new fetch
    expect(fetches).toBe(3);
    gates.shift()?.();
  });

  it("reports a broken answer and keeps serving later signals", async () => {
    const answers = [bytes(9, 0, 0, 0), encodeByteRun([bytes(4)])];
    const errors: unknown[] = [];
    const got: number[][] = [];
    const signal = createBytePuller(
      async () => answers.shift() ?? bytes(),
      (m) => got.push([...m]),
      (e) => errors.push(e),
    );
    signal();
    await settle();
    signal();
    await settle();
    expect(errors).toHaveLength(1);
    expect(got).toEqual([[4]]);
  });
});

describe("byteChannel", () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
  });
  afterEach(() => fake.uninstall());

  it("receives each message of a pulled run, and nothing on a JSON delivery", async () => {
    const got: number[][] = [];
    const ch = byteChannel((m) => got.push([...m]));
    expect(JSON.parse(JSON.stringify(ch))).toEqual({ __channel: ch.id });
    fake.queueRun(ch.id, encodeByteRun([bytes(1, 2), bytes(), bytes(3)]));
    fake.__bytes(ch.id);
    fake.__deliver([[ch.id, "not bytes"]]);
    await settle();
    expect(got).toEqual([[1, 2], [], [3]]);
    expect(fake.fetches).toEqual([ch.id]);
  });
});
