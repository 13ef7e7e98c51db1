// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CursorBlink, kCursorBlinkMs, kCursorBlinkRestMs, kCursorHiddenAttr } from "./cursorBlink";
import { emulatorOptions } from "./settings";

describe("the terminal cursor's blink", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const hidden = (host: HTMLElement) => host.hasAttribute(kCursorHiddenAttr);

  it("never asks the emulator for its animated blink, whatever the settings say", () => {
    for (const cursorBlink of [true, false, undefined])
      expect(emulatorOptions({ cursorBlink }).cursorBlink).toBe(false);
  });

  it("toggles twice a second only while enabled and focused, and leaves no timer otherwise", () => {
    const host = document.createElement("div");
    const blink = new CursorBlink(host);
    blink.setEnabled(true);
    expect(vi.getTimerCount()).toBe(0); // not focused: nothing runs

    blink.setFocused(true);
    expect(hidden(host)).toBe(false);
    vi.advanceTimersByTime(kCursorBlinkMs);
    expect(hidden(host)).toBe(true);
    vi.advanceTimersByTime(kCursorBlinkMs);
    expect(hidden(host)).toBe(false);
    vi.advanceTimersByTime(kCursorBlinkMs);

    blink.setFocused(false); // the cursor shows and the timer goes
    expect(hidden(host)).toBe(false);
    expect(vi.getTimerCount()).toBe(0);

    blink.setFocused(true);
    blink.setEnabled(false);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10 * kCursorBlinkMs);
    expect(hidden(host)).toBe(false);

    blink.setEnabled(true);
    blink.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows the cursor at once on output and starts the blink over", () => {
    const host = document.createElement("div");
    const blink = new CursorBlink(host);
    blink.setEnabled(true);
    blink.setFocused(true);
    vi.advanceTimersByTime(kCursorBlinkMs);
    expect(hidden(host)).toBe(true);
    blink.touch();
    expect(hidden(host)).toBe(false);
    vi.advanceTimersByTime(kCursorBlinkMs - 1);
    expect(hidden(host)).toBe(false);
    vi.advanceTimersByTime(1);
    expect(hidden(host)).toBe(true);
    blink.setFocused(false);
    blink.touch(); // unfocused: nothing starts
    expect(vi.getTimerCount()).toBe(0);
  });

  it("rests with the cursor shown after a quiet while, and blinks again on the next output", () => {
    const host = document.createElement("div");
    const blink = new CursorBlink(host);
    blink.setEnabled(true);
    blink.setFocused(true);
    vi.advanceTimersByTime(kCursorBlinkRestMs - kCursorBlinkMs);
    expect(blink.running).toBe(true);
    vi.advanceTimersByTime(2 * kCursorBlinkMs);
    expect(blink.running).toBe(false);
    expect(hidden(host)).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10 * kCursorBlinkMs);
    expect(hidden(host)).toBe(false);

    blink.touch(); // an echoed key: the blink starts over
    expect(blink.running).toBe(true);
    vi.advanceTimersByTime(kCursorBlinkMs);
    expect(hidden(host)).toBe(true);
    blink.dispose();
  });
});
