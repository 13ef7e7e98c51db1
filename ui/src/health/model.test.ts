import { describe, expect, it } from "vitest";
import type { HealthSample } from "../ipc/health";
import {
  addToHistories,
  emptyHistories,
  formatBytes,
  formatRate,
  levelOf,
  netScale,
  percentOf,
  procLevel,
  rateSample,
  uptimeText,
} from "./model";

const sample = (over: Partial<HealthSample> = {}): HealthSample => ({
  os: "linux",
  hostname: "h",
  osName: "o",
  kernel: null,
  uptimeSecs: 0,
  cpuModel: "",
  cores: 4,
  cpuPct: 10,
  load: null,
  memTotal: 100,
  memUsed: 10,
  swapTotal: 0,
  swapUsed: 0,
  disks: [],
  netRxBps: 0,
  netTxBps: 0,
  procs: [],
  users: null,
  failedServices: null,
  tempC: null,
  ...over,
});

describe("levels and ratings", () => {
  it.each([
    [0, "ok"],
    [69.9, "ok"],
    [70, "warn"],
    [89.9, "warn"],
    [90, "bad"],
    [100, "bad"],
  ])("%s %% is %s", (pct, level) => expect(levelOf(pct)).toBe(level));

  it.each([
    [17.4, "ok"],
    [35, "warn"],
    [45, "bad"],
  ])("a process at %s %% is %s", (cpu, level) => expect(procLevel(cpu)).toBe(level));

  it("rates the worst check and lists every reason in order", () => {
    const r = rateSample(
      sample({ cpuPct: 72, disks: [{ mount: "/data", total: 100, used: 95 }] }),
      "pt-BR",
    );
    expect(r.level).toBe("bad");
    expect(r.reasons).toEqual([
      { text: "CPU alta ({pct})", values: { pct: "72%" } },
      { text: "Disco {mount} quase cheio ({pct})", values: { mount: "/data", pct: "95%" } },
    ]);
  });

  it.each([
    [0, "ok", 0],
    [null, "ok", 0],
    [2, "warn", 1],
  ])("failed services %s: %s", (n, level, reasons) => {
    const r = rateSample(sample({ failedServices: n }), "pt-BR");
    expect(r.level).toBe(level);
    expect(r.reasons).toHaveLength(reasons);
  });

  it("takes no percentage of nothing", () => {
    expect(percentOf(5, 0)).toBe(0);
    expect(percentOf(150, 100)).toBe(100);
    expect(rateSample(sample({ memTotal: 0, memUsed: 5 }), "pt-BR").level).toBe("ok");
  });
});

describe("texts", () => {
  it.each([
    [90061, "1 d 1 h"],
    [3720, "1 h 2 min"],
    [300, "5 min"],
    [42, "42 s"],
    [-5, "0 s"],
  ])("uptime %s s is %s", (s, text) => expect(uptimeText(s)).toBe(text));

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [1073741824, "1.0 GB"],
  ])("%s bytes is %s", (b, text) => expect(formatBytes(b, "en")).toBe(text));

  it("shows negative rates as nothing", () => expect(formatRate(-5, "en")).toBe("0 B/s"));
});

describe("histories and the network scale", () => {
  it("keeps the last 60 values of each history", () => {
    let h = emptyHistories();
    for (let i = 1; i <= 61; i++) {
      h = addToHistories(h, sample({ cpuPct: i, memUsed: i, netRxBps: i * 2, netTxBps: i * 3 }));
    }
    expect(h.cpu).toHaveLength(60);
    expect(h.cpu[0]).toBe(2);
    expect(h.cpu[59]).toBe(61);
    expect(h.mem[59]).toBe(61);
    expect(h.rx[59]).toBe(122);
    expect(h.tx[0]).toBe(6);
  });

  it.each([
    [[], [], 20000],
    [[10240], [0], 20000],
    [[34567], [100], 40000],
    [[0], [999999], 1000000],
    [[1000001], [], 2000000],
  ])("rx %j tx %j scale to %s", (rx, tx, scale) => expect(netScale(rx, tx)).toBe(scale));
});
