// The cursor's blink, done with a timer instead of the emulator's CSS animation: a running
// animation keeps the view's display link ticking at 60 Hz even when it only steps twice a
// second, so an idle tab cost a frame per vertical blank. The timer hides and shows the cursor
// by one attribute, two small repaints a second, and runs only while the terminal has focus.
// As GTK's terminals do (gtk-cursor-blink-timeout), the blink rests with the cursor shown once
// nothing has happened for a while, so an idle window draws nothing at all.

export const kCursorBlinkMs = 500;
export const kCursorBlinkRestMs = 10_000;

export interface BlinkClock {
  every(fn: () => void, ms: number): unknown;
  stop(handle: unknown): void;
}

const realClock: BlinkClock = {
  every: (fn, ms) => setInterval(fn, ms),
  stop: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

/** The attribute on the terminal's host while the cursor is in its hidden half. */
export const kCursorHiddenAttr = "data-cursor-hidden";

export class CursorBlink {
  private enabled = false;
  private focused = false;
  private timer: unknown = null;
  private ticks = 0;

  constructor(
    private readonly host: HTMLElement,
    private readonly clock: BlinkClock = realClock,
  ) {}

  setEnabled(on: boolean) {
    this.enabled = on;
    this.restart();
  }

  setFocused(on: boolean) {
    this.focused = on;
    this.restart();
  }

  /** Output or a key: the cursor shows at once and the blink starts over, as terminals do. */
  touch() {
    if (this.enabled && this.focused) this.restart();
  }

  get running(): boolean {
    return this.timer !== null;
  }

  dispose() {
    this.enabled = false;
    this.restart();
  }

  private restart() {
    if (this.timer !== null) this.clock.stop(this.timer);
    this.timer = null;
    this.ticks = 0;
    this.host.removeAttribute(kCursorHiddenAttr);
    if (!this.enabled || !this.focused) return;
    this.timer = this.clock.every(() => this.tick(), kCursorBlinkMs);
  }

  private tick() {
    this.ticks++;
    if (this.host.hasAttribute(kCursorHiddenAttr)) {
      this.host.removeAttribute(kCursorHiddenAttr);
      if (this.ticks * kCursorBlinkMs >= kCursorBlinkRestMs && this.timer !== null) {
        this.clock.stop(this.timer);
        this.timer = null;
      }
    } else {
      this.host.setAttribute(kCursorHiddenAttr, "");
    }
  }
}
