import { Terminal } from "@xterm/xterm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawPendingRows } from "./drawNow";

describe("drawing the echo at once", () => {
  let term: Terminal | null = null;
  // What jsdom lacks and the emulator asks for.
  beforeEach(() => {
    vi.stubGlobal("matchMedia", () => ({
      matches: false,
      addListener: () => undefined,
      removeListener: () => undefined,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    }));
  });
  afterEach(() => {
    term?.dispose();
    term = null;
    vi.unstubAllGlobals();
  });

  it("draws the rows a write changed before the next animation frame", async () => {
    const host = document.createElement("div");
    document.body.appendChild(host);
    term = new Terminal({ cols: 20, rows: 4 });
    term.open(host);
    const rows = () => host.querySelector(".xterm-rows")?.textContent ?? "";
    await new Promise<void>((done) => term!.write("", done));
    await new Promise((r) => requestAnimationFrame(r));
    const parsed = new Promise<void>((done) => term!.write("echo", done));
    await parsed;
    expect(rows()).not.toContain("echo");
    expect(drawPendingRows(term)).toBe(true);
    expect(rows()).toContain("echo");
    // Nothing pending: nothing to do.
    expect(drawPendingRows(term)).toBe(false);
  });
});
