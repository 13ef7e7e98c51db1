import { describe, expect, it } from "vitest";
import { type Edit, UndoHistory, kTypingMergeMs, kUndoLimit } from "./editorOps";
import { spliceBetween } from "./textSplice";

// The behaviour the history must keep, written the plain way: every state a whole copy.
class Snapshots {
  private states: Edit[];
  private at = 0;
  private lastTyping = -Infinity;
  constructor(initial: Edit) {
    this.states = [initial];
  }
  push(state: Edit, typing: boolean, now: number) {
    this.states = this.states.slice(0, this.at + 1);
    if (typing && now - this.lastTyping < kTypingMergeMs && this.at > 0)
      this.states[this.at] = state;
    else {
      this.states.push(state);
      if (this.states.length > kUndoLimit) this.states.shift();
      this.at = this.states.length - 1;
    }
    this.lastTyping = typing ? now : -Infinity;
  }
  undo() {
    if (this.at === 0) return null;
    this.lastTyping = -Infinity;
    return this.states[--this.at]!;
  }
  redo() {
    if (this.at >= this.states.length - 1) return null;
    this.lastTyping = -Infinity;
    return this.states[++this.at]!;
  }
  get size() {
    return this.states.length;
  }
}

// A small deterministic generator, so a failing run can be repeated.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const kWords = ["a", "bc", "\n", "- [ ] ", "**x**", "ção", "😀", "\n\n# T\n"];

type Op = { kind: "edit"; typing: boolean; dt: number } | { kind: "undo" } | { kind: "redo" };

// Random edits of one text: typing at the caret, backspace, replacing a selection, toolbar-like
// changes far from the caret; with undo and redo in between.
function run(base: string, seed: number, count: number, undoShare: number) {
  const next = random(seed);
  const first: Edit = { text: base, start: 0, end: 0 };
  const ours = new UndoHistory(first);
  const plain = new Snapshots(first);
  let cur = first;
  let now = 0;
  for (let i = 0; i < count; i++) {
    const r = next();
    let op: Op;
    if (r < undoShare) op = { kind: next() < 0.6 ? "undo" : "redo" };
    else op = { kind: "edit", typing: next() < 0.8, dt: next() < 0.7 ? 100 : 2000 };
    if (op.kind !== "edit") {
      const a = op.kind === "undo" ? ours.undo() : ours.redo();
      const b = op.kind === "undo" ? plain.undo() : plain.redo();
      expect(a).toEqual(b);
      if (b) cur = b;
      continue;
    }
    now += op.dt;
    const t = cur.text;
    const at = Math.floor(next() * (t.length + 1));
    const len = next() < 0.3 ? Math.min(t.length - at, Math.floor(next() * 5)) : 0;
    const put = next() < 0.25 ? "" : kWords[Math.floor(next() * kWords.length)]!;
    const text = t.slice(0, at) + put + t.slice(at + (put === "" && len === 0 ? 1 : len));
    const caret = at + put.length;
    const state = { text, start: caret, end: caret };
    ours.push(state, op.typing, now, op.typing ? caret : undefined);
    plain.push(state, op.typing, now);
    cur = state;
  }
  // All the way back, and forward again, state by state.
  for (;;) {
    const b = plain.undo();
    expect(ours.undo()).toEqual(b);
    if (!b) break;
  }
  for (;;) {
    const b = plain.redo();
    expect(ours.redo()).toEqual(b);
    if (!b) break;
  }
  expect(ours.size).toBe(plain.size);
  return ours;
}

describe("undo history kept as the changes between states", () => {
  // Big enough that a whole copy a state would show; small enough for a loaded machine.
  const big = "linha de texto com **negrito** e [[servidor]]\n".repeat(1000); // ~46 KB
  it.each([
    ["short text, merges and undo in the middle", "", 1, 300, 0.2],
    ["short text, past the 400-state limit", "abc", 2, 1500, 0.1],
    ["a big text, mostly typing", big, 3, 450, 0.1],
    ["a big text, much undo and redo", big, 4, 450, 0.45],
  ] as const)("%s: every state as the whole-copy history gives it", (_, base, seed, n, share) => {
    run(base, seed, n, share);
  });

  it("merges typing within 800 ms and keeps toolbar changes apart", () => {
    const h = new UndoHistory({ text: "x", start: 1, end: 1 });
    h.push({ text: "xa", start: 2, end: 2 }, true, 0, 2);
    h.push({ text: "xab", start: 3, end: 3 }, true, kTypingMergeMs - 1, 3);
    h.push({ text: "xabc", start: 4, end: 4 }, true, 2 * kTypingMergeMs + 10, 4);
    h.push({ text: "**xabc**", start: 2, end: 6 }, false, 2 * kTypingMergeMs + 20);
    expect(h.size).toBe(4);
    expect(h.undo()).toEqual({ text: "xabc", start: 4, end: 4 });
    expect(h.undo()).toEqual({ text: "xab", start: 3, end: 3 });
    expect(h.undo()).toEqual({ text: "x", start: 1, end: 1 });
    expect(h.undo()).toBeNull();
  });

  it("holds only what each of its 400 states changed, not 400 copies of a 64 KB text", () => {
    let text = "0123456789abcdef".repeat(4096); // 64 KiB of characters
    const h = new UndoHistory({ text, start: 0, end: 0 });
    for (let i = 0; i < 450; i++) {
      const at = (i * 7919) % text.length;
      text = text.slice(0, at) + "z" + text.slice(at);
      h.push({ text, start: at + 1, end: at + 1 }, true, i * 1000, at + 1);
    }
    expect(h.size).toBe(kUndoLimit);
    // One inserted character a state (the removed side is empty).
    expect(h.heldChars).toBe(kUndoLimit - 1);
    // A paste of 64 KB and its undo cost that paste, once.
    const paste = "p".repeat(1 << 16);
    h.push({ text: paste + text, start: paste.length, end: paste.length }, false, 2e6);
    expect(h.heldChars).toBe(kUndoLimit - 2 + paste.length);
    expect(h.undo()?.text).toBe(text);
  });
});

describe("the change between two texts", () => {
  const base = "alpha beta\ngamma delta\n".repeat(1000);
  const mid = 11_500;
  const cases: Array<[string, string, number | undefined]> = [
    ["a key typed", base.slice(0, mid) + "x" + base.slice(mid), mid + 1],
    ["backspace", base.slice(0, mid - 1) + base.slice(mid), mid - 1],
    ["delete forward", base.slice(0, mid) + base.slice(mid + 1), mid],
    ["a selection replaced", base.slice(0, mid) + "ab" + base.slice(mid + 9), mid + 2],
    ["a paste at the end", base + "colado\n".repeat(50), base.length + 350],
    ["a change away from the caret", "# " + base, 9000],
    ["no hint", base.slice(0, 40) + "!" + base.slice(41), undefined],
    ["repeated letters around the caret", base.slice(0, mid) + "aa" + base.slice(mid), mid + 2],
    ["a surrogate pair", base.slice(0, mid) + "😀" + base.slice(mid), mid + 2],
  ];
  it.each(cases)("%s", (_, b, caret) => {
    const s = spliceBetween(base, b, caret);
    expect(
      base.slice(0, s.at) + b.slice(s.at, s.at + s.inserted) + base.slice(s.at + s.removed),
    ).toBe(b);
    // As small as a change can be: nothing equal left at either end.
    if (s.removed && s.inserted) {
      expect(base[s.at]).not.toBe(b[s.at]);
      expect(base[s.at + s.removed - 1]).not.toBe(b[s.at + s.inserted - 1]);
    }
    expect(s.removed + s.inserted).toBeLessThanOrEqual(
      Math.abs(b.length - base.length) + (b.length === base.length + 350 ? 0 : 20),
    );
  });
});
