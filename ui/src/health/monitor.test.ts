import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HealthSample } from "../ipc/health";
import { HealthMonitor } from "./monitor";

const sample = { cpuPct: 1, memUsed: 1, memTotal: 2, netRxBps: 0, netTxBps: 0 } as HealthSample;

function deferred() {
  let resolve!: (s: HealthSample) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<HealthSample>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

describe("HealthMonitor", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("never overlaps samples: the wait starts when one ends", async () => {
    const calls: ReturnType<typeof deferred>[] = [];
    const m = new HealthMonitor({
      sample: () => {
        const d = deferred();
        calls.push(d);
        return d.promise;
      },
      close: async () => null,
    });
    m.start();
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(20000); // far longer than the interval
    expect(calls).toHaveLength(1);
    calls[0]!.resolve(sample);
    await vi.advanceTimersByTimeAsync(4999);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    m.dispose();
  });

  it("samples at once when the interval changes, and once when refreshed while paused", async () => {
    let n = 0;
    const m = new HealthMonitor({ sample: async () => (n++, sample), close: async () => null });
    m.setInterval(30);
    await vi.advanceTimersByTimeAsync(0);
    expect(n).toBe(1);
    m.setInterval(2);
    await vi.advanceTimersByTimeAsync(0);
    expect(n).toBe(2);
    m.togglePause();
    await vi.advanceTimersByTimeAsync(60000);
    expect(n).toBe(2);
    m.refreshNow();
    await vi.advanceTimersByTimeAsync(60000);
    expect(n).toBe(3);
    expect(m.current.paused).toBe(true);
    m.dispose();
  });

  it("keeps the last good sample under a failure and clears it on the next success", async () => {
    let fail = false;
    const close = vi.fn(async () => null);
    const m = new HealthMonitor({
      sample: async () => {
        if (fail) throw new Error("sem rede");
        return sample;
      },
      close,
    });
    m.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(m.current.sample).toBe(sample);
    fail = true;
    await vi.advanceTimersByTimeAsync(5000);
    expect(m.current.error).toBe("sem rede");
    expect(m.current.sample).toBe(sample);
    fail = false;
    m.retry();
    expect(close).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(m.current.error).toBeNull();
    expect(m.current.history.cpu).toHaveLength(2);
    m.dispose();
    expect(close).toHaveBeenCalledTimes(2);
  });
});
