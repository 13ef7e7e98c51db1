import { beforeAll, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import type { HopProbeResult } from "../ipc/tools";
import {
  type RouteState,
  lossPercent,
  lossText,
  mergePass,
  probeCount,
  routeReport,
  timeCell,
} from "./route";

beforeAll(() => useLanguageStore.getState().setPref("pt"));

const hop = (ip: string | null, ms: number | null, reached = false): HopProbeResult => ({
  ip,
  ms,
  reached,
  error: null,
});

describe("mergePass", () => {
  it("keeps hops up to the destination and probes only those later", () => {
    let s: RouteState = { rows: [], dest: null };
    const pass = Array.from({ length: 10 }, (_, i) => hop(`10.0.0.${i + 1}`, i, i === 6));
    s = mergePass(s, pass);
    expect(s.dest).toBe(7);
    expect(s.rows.map((r) => r.n)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(probeCount(s, 30)).toBe(7);
    // A lower hop reaching later lowers the destination.
    s = mergePass(s, [hop("10.0.0.1", 1), hop("10.0.0.7", 2, true), hop("x", 1)]);
    expect(s.dest).toBe(2);
    expect(s.rows.map((r) => r.n)).toEqual([1, 2]);
  });

  it("counts losses, keeps best and worst, and clears names when the address changes", () => {
    let s: RouteState = { rows: [], dest: null };
    s = mergePass(s, [hop("10.0.0.1", 5)]);
    s = { ...s, rows: s.rows.map((r) => ({ ...r, name: "gw" })) };
    s = mergePass(s, [null]);
    s = mergePass(s, [hop("10.0.0.1", 9)]);
    const row = s.rows[0]!;
    expect([row.sent, row.recv, row.best, row.worst, row.last, row.name]).toEqual([
      3,
      2,
      5,
      9,
      9,
      "gw",
    ]);
    expect(lossPercent(row)).toBe(33.3);
    s = mergePass(s, [hop("10.0.0.2", 1)]);
    expect(s.rows[0]!.name).toBeNull();
  });

  it("gives every time its unit, a sub-millisecond one as <1 ms, and a Portuguese comma", () => {
    let s: RouteState = { rows: [], dest: null };
    s = mergePass(s, [hop("10.0.0.1", 0.2, true)]);
    s = mergePass(s, [hop(null, null)]);
    s = mergePass(s, [hop("10.0.0.1", 1234, true)]);
    expect([timeCell(s.rows[0]!.best), timeCell(s.rows[0]!.worst), timeCell(null)]).toEqual([
      "<1 ms",
      "1.234 ms",
      "—",
    ]);
    expect(lossText(s.rows[0]!)).toBe("33,3%");
  });
});

describe("routeReport", () => {
  it("pads the host column on the right and the others on the left", () => {
    const s = mergePass({ rows: [], dest: null }, [hop(null, null), hop("10.0.0.2", 12, true)]);
    const text = routeReport("srv", "10.0.0.2", s.rows, new Date(2026, 0, 1, 0, 0));
    const lines = text.split("\n");
    expect(lines[0]).toMatch(/^MTR srv \(10\.0\.0\.2\) — /);
    expect(lines[1]).toBe("");
    expect(lines[2]).toBe(
      "Nº  Host          Perda  Enviados  Recebidos  Melhor  Média   Pior  Último",
    );
    expect(lines[4]).toBe(
      " 1  sem resposta   100%         1          0       -      -      -       -",
    );
    expect(lines[5]).toBe(
      " 2  10.0.0.2         0%         1          1   12 ms  12 ms  12 ms   12 ms",
    );
    expect(lines.at(-1)).toBe("");
  });
});
