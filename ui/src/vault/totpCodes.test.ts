import { describe, expect, it } from "vitest";
import type { ItemTotpCode } from "../ipc/vaultItems";
import { TotpPoller, ringFraction, secondsLeft } from "./totpCodes";

function harness(answers: Array<ItemTotpCode[] | "fail">) {
  let now = 1_000_000;
  let tick: (() => void) | null = null;
  let fetches = 0;
  const poller = new TotpPoller({
    fetch: async () => {
      const a = answers[Math.min(fetches++, answers.length - 1)];
      if (a === "fail" || a === undefined) throw new Error("locked");
      return a;
    },
    now: () => now,
    changed: () => undefined,
    every: (callback) => {
      tick = callback;
      return () => {
        tick = null;
      };
    },
  });
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    poller,
    flush,
    fetches: () => fetches,
    running: () => tick !== null,
    async advance(seconds: number) {
      for (let i = 0; i < seconds; i++) {
        now += 1000;
        tick?.();
        await flush();
      }
    },
  };
}

const code = (id: string, remaining: number): ItemTotpCode => ({
  id,
  code: "123456",
  remaining,
  period: 30,
});

describe("TotpPoller", () => {
  it("fetches when the set of ids changes and again when a code runs out", async () => {
    const h = harness([[code("a", 3)], [code("a", 30)]]);
    h.poller.setIds(["a"]);
    await h.flush();
    expect(h.fetches()).toBe(1);
    h.poller.setIds(["a"]);
    expect(h.fetches()).toBe(1);
    await h.advance(2);
    expect(secondsLeft(h.poller.get("a")!, 1_000_000 + 2000)).toBe(1);
    expect(h.fetches()).toBe(1);
    await h.advance(1);
    expect(h.fetches()).toBe(2);
    await h.advance(10);
    expect(h.fetches()).toBe(2);
  });

  it("retries a failed fetch at the next tick and then waits for the code to run out", async () => {
    const h = harness(["fail", [code("a", 20)]]);
    h.poller.setIds(["a"]);
    await h.flush();
    expect(h.poller.get("a")).toBeUndefined();
    await h.advance(1);
    expect(h.fetches()).toBe(2);
    expect(h.poller.get("a")?.remaining).toBe(20);
    await h.advance(5);
    expect(h.fetches()).toBe(2);
  });

  it("forgets the codes and stops its clock when no item has a key", async () => {
    const h = harness([[code("a", 30)]]);
    h.poller.setIds(["a"]);
    await h.flush();
    expect(h.running()).toBe(true);
    h.poller.setIds([]);
    expect(h.running()).toBe(false);
    expect(h.poller.get("a")).toBeUndefined();
  });

  it("draws the ring from the time left over the period", () => {
    expect([
      ringFraction(15, 30),
      ringFraction(-2, 30),
      ringFraction(45, 30),
      ringFraction(3, 0),
    ]).toEqual([0.5, 0, 1, 0]);
  });
});
