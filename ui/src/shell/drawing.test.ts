import { describe, expect, it } from "vitest";
import { readDrawing } from "./drawing";

describe("the window's drawing as the back end reports it", () => {
  it("reads the known states and refuses anything else", () => {
    const cases: Array<[unknown, ReturnType<typeof readDrawing>]> = [
      [
        { state: "software", webgl: false, renderer: "llvmpipe (LLVM 15.0.6, 256 bits)" },
        { state: "software", webgl: false, renderer: "llvmpipe (LLVM 15.0.6, 256 bits)" },
      ],
      [
        { state: "hardware", webgl: true, renderer: "V3D 4.2" },
        { state: "hardware", webgl: true, renderer: "V3D 4.2" },
      ],
      [
        { state: "forced-on", webgl: true, renderer: null },
        { state: "forced-on", webgl: true, renderer: null },
      ],
      [
        { state: "off", webgl: false },
        { state: "off", webgl: false, renderer: null },
      ],
      [
        { state: "unknown", webgl: false, renderer: 7 },
        { state: "unknown", webgl: false, renderer: null },
      ],
      [
        { state: "hardware", webgl: true, renderer: "x".repeat(5000) },
        { state: "hardware", webgl: true, renderer: "x".repeat(256) },
      ],
      [{ state: "gpu", webgl: true }, null],
      [{ state: "hardware", webgl: "yes" }, null],
      [{ state: "toString", webgl: true }, null],
      [null, null],
      [undefined, null],
      ["hardware", null],
      [[], null],
    ];
    for (const [value, drawing] of cases) expect(readDrawing(value)).toEqual(drawing);
  });
});
