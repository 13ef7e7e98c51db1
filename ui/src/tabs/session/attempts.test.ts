import { describe, expect, it } from "vitest";
import { type AttemptEvent, type AttemptState, TabAttempts, nextAttemptState } from "./attempts";

describe("a tab's connection attempts", () => {
  it.each<[AttemptState, AttemptEvent, AttemptState]>([
    ["connecting", "opened", "connected"],
    ["connecting", "failed", "failed"],
    ["connecting", "ended", "closed"],
    ["connected", "opened", "connected"],
    ["connected", "failed", "failed"],
    ["connected", "ended", "closed"],
    ["failed", "opened", "failed"],
    ["failed", "ended", "failed"],
    ["closed", "opened", "closed"],
    ["closed", "failed", "failed"],
    ["closed", "ended", "closed"],
  ])("%s, then %s: %s", (state, event, after) => {
    expect(nextAttemptState(state, event)).toBe(after);
  });

  it("start once for each new attempt number of the tab", () => {
    const life = new TabAttempts<object>();
    expect([undefined, 0, 0, 1, 1, 2].map((n) => life.wanted(n))).toEqual([
      true,
      false,
      false,
      true,
      false,
      true,
    ]);
    life.dispose();
    expect(life.wanted(3)).toBe(false);
  });

  it("drop what a replaced or ended attempt still hears", () => {
    const life = new TabAttempts<{ id: string }>();
    const first = life.begin({ id: "a" });
    expect(life.end()).toBe(first);
    const second = life.begin({ id: "b" });
    expect(second.generation).toBeGreaterThan(first.generation);
    // The first attempt's open call answers late: nothing moves.
    expect(life.step(first, "opened")).toBe(false);
    expect(first.state).toBe("connecting");
    expect(life.isCurrent(first)).toBe(false);
    expect(life.step(second, "opened")).toBe(true);
    expect(life.current).toBe(second);
    expect(second.state).toBe("connected");
    // Once the tab goes, the live one is stale as well.
    expect(life.dispose()).toBe(second);
    expect(life.step(second, "ended")).toBe(false);
    expect(life.current).toBeNull();
  });
});
