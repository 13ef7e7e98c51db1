import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { kAutoLockTickMs, startAutoLockWatcher } from "./autoLockWatcher";

describe("autoLockWatcher", () => {
  let delay: number | undefined;
  let unlocked: boolean;
  let locks: number;
  let stop: () => void;
  const target = new EventTarget();
  const minute = 60_000;
  // Activity outside the page: keys the window hands a remote desktop itself.
  let outside: (() => void) | null = null;
  let outsideStopped = false;

  beforeEach(() => {
    vi.useFakeTimers();
    delay = 5;
    unlocked = true;
    locks = 0;
    stop = startAutoLockWatcher({
      delayMinutes: () => delay,
      isUnlocked: () => unlocked,
      lock: async () => {
        locks++;
        unlocked = false;
      },
      target,
      activity: (touch) => {
        outside = touch;
        outsideStopped = false;
        return () => {
          outsideStopped = true;
        };
      },
    });
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it("locks between the delay and the delay plus one tick after the last input", () => {
    vi.advanceTimersByTime(5 * minute - 1);
    expect(locks).toBe(0);
    vi.advanceTimersByTime(kAutoLockTickMs);
    expect(locks).toBe(1);
  });

  it.each(["pointermove", "keydown", "pointerdown", "wheel"])(
    "stays unlocked while %s events come",
    (name) => {
      for (let i = 0; i < 40; i++) {
        vi.advanceTimersByTime(minute);
        target.dispatchEvent(new Event(name));
      }
      expect(locks).toBe(0);
    },
  );

  it("stays unlocked while the window says keys went to a remote desktop", () => {
    for (let i = 0; i < 40; i++) {
      vi.advanceTimersByTime(minute);
      outside?.();
    }
    expect(locks).toBe(0);
    stop();
    expect(outsideStopped).toBe(true);
  });

  it("never locks with the delay at never or absent", () => {
    for (const d of [0, undefined]) {
      delay = d;
      vi.advanceTimersByTime(120 * minute);
    }
    expect(locks).toBe(0);
  });

  it("does not count the time spent locked", () => {
    unlocked = false;
    vi.advanceTimersByTime(30 * minute);
    unlocked = true; // unlocked by hand
    vi.advanceTimersByTime(4 * minute);
    expect(locks).toBe(0);
    vi.advanceTimersByTime(minute + kAutoLockTickMs);
    expect(locks).toBe(1);
  });

  it("stops when asked", () => {
    stop();
    vi.advanceTimersByTime(60 * minute);
    expect(locks).toBe(0);
  });
});
