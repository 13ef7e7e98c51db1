import { describe, expect, it } from "vitest";
import type { WebPart } from "../connections/types";
import {
  actionWindowRule,
  addressRule,
  cleanActionCode,
  dueJobs,
  minutesRule,
  popupHost,
  popupViewId,
  timerPlan,
  zoomEventAction,
  zoomStep,
} from "./model";

describe("address rule", () => {
  it.each([
    ["  example.com ", "http://example.com"],
    ["10.0.0.1:8080/x", "http://10.0.0.1:8080/x"],
    ["HTTPS://a.b", "HTTPS://a.b"],
    ["ftp://host", "ftp://host"],
    ["svn+ssh://h", "svn+ssh://h"],
    ["mailto:x", "http://mailto:x"],
    ["1abc://x", "http://1abc://x"],
    ["   ", ""],
  ])("%j → %j", (text, want) => expect(addressRule(text)).toBe(want));
});

describe("action code cleaning", () => {
  it.each([
    ["  javascript:alert(1) ", "alert(1)"],
    ["JavaScript:%28function%28%29%7Balert%281%29%7D%29%28%29", "(function(){alert(1)})()"],
    ["javascript:alert('a%20b') + 1", "alert('a%20b') + 1"],
    ["javascript:100%", "100%"],
    ["javascript:%E0%A4%A", "%E0%A4%A"],
    ["x = '%41'", "x = '%41'"],
    ["  ", ""],
  ])("%j → %j", (code, want) => expect(cleanActionCode(code)).toBe(want));
});

describe("interval rules", () => {
  it.each([
    [undefined, 0],
    [0, 0],
    [-3, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [0.4, 1],
    [2.5, 3],
    [120, 120],
    [20000, 10080],
  ])("minutes %j → %j", (v, want) => expect(minutesRule(v)).toBe(want));
  it.each([
    [undefined, 15],
    [0, 15],
    [0.2, 1],
    [30, 30],
    [1000, 600],
  ])("action window %j → %j s", (v, want) => expect(actionWindowRule(v)).toBe(want));
});

describe("zoom", () => {
  it.each([
    [1.05, 1, 1.1],
    [1, 1, 1.1],
    [1.0005, 1, 1.1],
    [5, 1, 5],
    [4.5, 1, 5],
    [0.25, -1, 0.25],
    [1, -1, 0.9],
    [0.3, -1, 0.25],
    [1.234, -1, 1.1],
  ] as const)("from %j by %j → %j", (from, dir, want) => expect(zoomStep(from, dir)).toBe(want));

  const base = {
    value: 1.5,
    paneZoom: 1,
    shownAndFocused: true,
    loading: false,
    lastNavigationAt: 0,
    now: 10_000,
  };
  it.each([
    [{}, "adopt"],
    [{ shownAndFocused: false }, "ignore"],
    [{ value: 1.0009 }, "ignore"],
    [{ loading: true }, "restore"],
    [{ lastNavigationAt: 8_500 }, "restore"],
    [{ lastNavigationAt: 8_000 }, "adopt"],
  ])("event %j → %s", (patch, want) => expect(zoomEventAction({ ...base, ...patch })).toBe(want));
});

describe("timers", () => {
  const web: WebPart = {
    url: "x",
    ignoreCertErrors: false,
    refreshMinutes: 2,
    cleanupMinutes: 0,
    actions: [
      { id: "a", name: "A", code: "1", everyMinutes: 1 },
      { id: "b", name: "B", code: "2" },
      { id: "c", name: "C", code: "3", everyMinutes: 0.4 },
    ],
  };
  it("keeps only what repeats", () => {
    const plan = timerPlan(web);
    expect(plan?.actions.map((a) => [a.action.id, a.minutes])).toEqual([
      ["a", 1],
      ["c", 1],
    ]);
    expect(plan?.refresh).toBe(2);
    expect(
      timerPlan({
        url: "x",
        ignoreCertErrors: false,
        actions: [{ id: "b", name: "B", code: "2" }],
      }),
    ).toBeNull();
  });
  it("runs each job once its interval passed since it last ran, counted from the start", () => {
    const plan = timerPlan(web);
    if (!plan) throw new Error("no plan");
    const last = new Map<string, number>([["start", 0]]);
    const kinds = (now: number) =>
      dueJobs(plan, last, now).map((j) => (j.kind === "action" ? j.action.id : j.kind));
    expect(kinds(30_000)).toEqual([]);
    expect(kinds(60_000)).toEqual(["a", "c"]);
    expect(kinds(90_000)).toEqual([]);
    expect(kinds(120_000)).toEqual(["a", "c", "reload"]);
    expect(kinds(150_000)).toEqual([]);
  });
});

describe("popups", () => {
  it("name their views and hosts", () => {
    expect(popupViewId("tab1", 36 ** 2)).toBe("tab1-pop-100");
    expect(popupHost("https://a.example:8443/x?y")).toBe("a.example:8443");
    expect(popupHost("not a url")).toBe("not a url");
  });
});
