import { describe, expect, it } from "vitest";
import { clickSelect, kNoSelection, moveSelect, typeAheadPick, typeAheadText } from "./selection";

const order = ["a", "b", "c", "d", "e"];

describe("selection", () => {
  it("selects one on a click, toggles with Ctrl, ranges with Shift from the last click", () => {
    let s = clickSelect(kNoSelection, order, "b", {});
    expect(s.selected).toEqual(["b"]);
    s = clickSelect(s, order, "d", { toggle: true });
    expect(s.selected).toEqual(["b", "d"]);
    s = clickSelect(s, order, "b", { toggle: true });
    expect(s.selected).toEqual(["d"]);
    // The Ctrl click on b was the last click: ranges start there.
    s = clickSelect(s, order, "a", { range: true });
    expect(s.selected).toEqual(["a", "b"]);
    s = clickSelect(s, order, "e", { range: true });
    expect(s.selected).toEqual(["b", "c", "d", "e"]);
    s = clickSelect(s, order, "c", {});
    expect(clickSelect(s, order, "a", { range: true }).selected).toEqual(["a", "b", "c"]);
  });

  it.each([
    [null, "ArrowDown", "a"],
    [null, "ArrowUp", "e"],
    ["c", "ArrowDown", "d"],
    ["e", "ArrowDown", "e"],
    ["a", "ArrowUp", "a"],
    ["c", "Home", "a"],
    ["b", "End", "e"],
    // Pages of two rows, stopping at the ends.
    ["a", "PageDown", "c"],
    ["d", "PageDown", "e"],
    ["d", "PageUp", "b"],
    ["b", "PageUp", "a"],
    [null, "PageDown", "a"],
    [null, "PageUp", "e"],
  ] as const)("from %s, %s selects %s", (from, key, want) => {
    const sel = from ? { selected: [from], anchor: from } : kNoSelection;
    expect(moveSelect(sel, order, key, 2).selected).toEqual([want]);
  });
});

describe("type-ahead", () => {
  const names = ["bin", "lib", "lib64", "local", "log", "Lost+found", "opt"];

  it("typing l l quickly cycles through the entries starting with l", () => {
    let typed = typeAheadText(null, "l", 1000);
    let at = typeAheadPick(names, -1, typed.text);
    expect(names[at]).toBe("lib");
    const seen = [names[at]];
    for (let t = 1200; seen.length < 6; t += 200) {
      typed = typeAheadText(typed, "l", t);
      at = typeAheadPick(names, at, typed.text);
      seen.push(names[at]);
    }
    expect(seen).toEqual(["lib", "lib64", "local", "log", "Lost+found", "lib"]);
  });

  it("typing lo goes to the first entry from the current one starting with lo", () => {
    let typed = typeAheadText(null, "l", 0);
    const first = typeAheadPick(names, 0, typed.text);
    typed = typeAheadText(typed, "o", 500);
    expect(typed.text).toBe("lo");
    expect(names[typeAheadPick(names, first, typed.text)]).toBe("local");
  });

  it("starts over after a pause and wraps at the end", () => {
    const typed = typeAheadText({ text: "lo", at: 0 }, "o", 1001);
    expect(typed.text).toBe("o");
    expect(names[typeAheadPick(names, 6, "b")]).toBe("bin");
    expect(typeAheadPick(names, 0, "zz")).toBe(-1);
  });
});
