import { describe, expect, it } from "vitest";
import { rowWindow, scrollToRow } from "./rowWindow";

describe("a list of fixed-height rows", () => {
  it.each([
    // scrollTop, height, row → new scrollTop (rows of 20 px)
    [0, 100, 2, 0],
    [0, 100, 4, 0],
    [0, 100, 5, 20],
    [0, 100, 999, 19_900],
    [400, 100, 19, 380],
    [400, 100, 22, 400],
    [410, 100, 20, 400],
  ])("from %i in %i px, row %i scrolls to %i", (top, height, row, want) => {
    expect(scrollToRow(top, height, row, 20)).toBe(want);
  });

  it("draws the rows in sight of another row height with its overscan", () => {
    expect(rowWindow(400, 100, 1000, 20, 2)).toEqual({
      first: 18,
      end: 27,
      offset: 360,
      total: 20_000,
    });
  });
});
