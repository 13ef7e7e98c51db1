// The health pane's rules: levels and ratings, the texts of sizes, rates and uptime, the
// 60-value histories and the network chart's scale. No components, no stores.
import type { HealthSample } from "../ipc/health";

export type Level = "ok" | "warn" | "bad";

export const kHistoryLength = 60;
export const kIntervals = [2, 5, 10, 30, 60] as const;

export function levelOf(pct: number): Level {
  if (pct >= 90) return "bad";
  if (pct >= 70) return "warn";
  return "ok";
}

/** used / total as a percentage in 0..100; 0 when total is 0. */
export function percentOf(used: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, (used / total) * 100));
}

export const memPercent = (s: HealthSample) => percentOf(s.memUsed, s.memTotal);
export const swapPercent = (s: HealthSample) => percentOf(s.swapUsed, s.swapTotal);

export function formatPercent(pct: number, loc: string, decimals = 0): string {
  const text = new Intl.NumberFormat(loc, {
    minimumFractionDigits: decimals,
    maximumFractionDigits: decimals,
  }).format(pct);
  return `${text}%`;
}

const kUnits = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(bytes: number, loc: string): string {
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < kUnits.length - 1) {
    value /= 1024;
    unit++;
  }
  if (unit === 0) return `${Math.round(value)} B`;
  const text = new Intl.NumberFormat(loc, {
    minimumFractionDigits: 1,
    maximumFractionDigits: 1,
  }).format(value);
  return `${text} ${kUnits[unit]}`;
}

export const formatRate = (bps: number | null, loc: string) =>
  `${formatBytes(bps && bps > 0 ? bps : 0, loc)}/s`;

/** "1 d 1 h", "1 h 2 min", "5 min", "42 s". */
export function uptimeText(secs: number): string {
  const s = Math.max(0, Math.floor(secs));
  const days = Math.floor(s / 86400);
  const hours = Math.floor((s % 86400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  if (days > 0) return `${days} d ${hours} h`;
  if (hours > 0) return `${hours} h ${minutes} min`;
  if (minutes > 0) return `${minutes} min`;
  return `${s} s`;
}

/** A reason: its Portuguese source text and values, translated where it is shown. */
export interface Reason {
  text: string;
  values: Record<string, string | number>;
}

export interface Rating {
  level: Level;
  reasons: Reason[];
}

const kRank: Record<Level, number> = { ok: 0, warn: 1, bad: 2 };

export function rateSample(s: HealthSample, loc: string): Rating {
  const reasons: Reason[] = [];
  let level: Level = "ok";
  const add = (l: Level, reason: Reason) => {
    if (l === "ok") return;
    reasons.push(reason);
    if (kRank[l] > kRank[level]) level = l;
  };
  const cpu = s.cpuPct ?? 0;
  add(levelOf(cpu), { text: "CPU alta ({pct})", values: { pct: formatPercent(cpu, loc) } });
  const mem = memPercent(s);
  add(levelOf(mem), { text: "Memória alta ({pct})", values: { pct: formatPercent(mem, loc) } });
  for (const d of s.disks) {
    const pct = percentOf(d.used, d.total);
    add(levelOf(pct), {
      text: "Disco {mount} quase cheio ({pct})",
      values: { mount: d.mount, pct: formatPercent(pct, loc) },
    });
  }
  if ((s.failedServices ?? 0) > 0) {
    add("warn", { text: "{n} serviço(s) com falha", values: { n: s.failedServices ?? 0 } });
  }
  return { level, reasons };
}

export interface Histories {
  cpu: number[];
  mem: number[];
  rx: number[];
  tx: number[];
}

export const emptyHistories = (): Histories => ({ cpu: [], mem: [], rx: [], tx: [] });

const pushed = (list: number[], v: number) => [...list, v].slice(-kHistoryLength);

export function addToHistories(h: Histories, s: HealthSample): Histories {
  return {
    cpu: pushed(h.cpu, s.cpuPct ?? 0),
    mem: pushed(h.mem, memPercent(s)),
    rx: pushed(h.rx, s.netRxBps ?? 0),
    tx: pushed(h.tx, s.netTxBps ?? 0),
  };
}

/** The network chart's top: at least 10,240, rounded up at the power of ten below it. */
export function netScale(rx: readonly number[], tx: readonly number[]): number {
  const largest = Math.max(10240, ...rx, ...tx);
  const p = 10 ** Math.floor(Math.log10(largest));
  return Math.ceil(largest / p) * p;
}

/** The level of a load average against the processors. */
export const loadLevel = (load: number, cores: number) =>
  levelOf((load / Math.max(1, cores)) * 100);

/** A process's CPU level: warning from 35 %, critical from 45 %. */
export const procLevel = (cpu: number) => levelOf(cpu * 2);

export function tempLevel(c: number): Level {
  if (c >= 85) return "bad";
  if (c >= 70) return "warn";
  return "ok";
}
