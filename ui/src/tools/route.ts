// The route view's rules without its screen: merging one pass of hop probes into the rows,
// the derived loss and average, and the text report.
import type { HopProbeResult } from "../ipc/tools";
import { formatDateTime, formatMs, formatNumber } from "../i18n/numbers";
import { translateUi } from "../i18n/translate";
import { fileSafe, stamp } from "./ping";

export interface HopRow {
  n: number;
  ip: string | null;
  name: string | null;
  sent: number;
  recv: number;
  last: number | null;
  best: number | null;
  worst: number | null;
  sum: number;
  error: string | null;
}

export interface RouteState {
  rows: HopRow[];
  /** The hop at which the destination answered, once known. */
  dest: number | null;
}

const kNoAnswer: HopProbeResult = { ip: null, ms: null, reached: false, error: null };

/** How many hops a pass probes. */
export const probeCount = (s: RouteState, maxHops: number) => s.dest ?? maxHops;

/** Merges one pass's results (index i = hop i + 1; null = a failed command). */
export function mergePass(s: RouteState, results: readonly (HopProbeResult | null)[]): RouteState {
  const rows = new Map(s.rows.map((r) => [r.n, { ...r }]));
  let dest = s.dest;
  results.forEach((got, i) => {
    const n = i + 1;
    if (dest !== null && n > dest) return;
    const r = got ?? kNoAnswer;
    const row = rows.get(n) ?? {
      n,
      ip: null,
      name: null,
      sent: 0,
      recv: 0,
      last: null,
      best: null,
      worst: null,
      sum: 0,
      error: null,
    };
    row.sent += 1;
    if (r.ip) {
      if (r.ip !== row.ip) row.name = null;
      row.ip = r.ip;
    }
    row.error = r.error;
    if (r.ip && r.ms !== null) {
      row.recv += 1;
      row.last = r.ms;
      row.sum += r.ms;
      row.best = row.best === null ? r.ms : Math.min(row.best, r.ms);
      row.worst = row.worst === null ? r.ms : Math.max(row.worst, r.ms);
    } else {
      row.last = null;
    }
    rows.set(n, row);
    if (r.reached && (dest === null || n < dest)) dest = n;
  });
  const kept = [...rows.values()]
    .filter((r) => dest === null || r.n <= dest)
    .sort((a, b) => a.n - b.n);
  return { rows: kept, dest };
}

export const lossPercent = (r: HopRow) =>
  r.sent === 0 ? 0 : Math.round(((r.sent - r.recv) / r.sent) * 1000) / 10;
export const average = (r: HopRow) => (r.recv === 0 ? null : Math.round(r.sum / r.recv));

/** "33,3%" in the interface's number style. */
export const lossText = (r: HopRow) => `${formatNumber(lossPercent(r))}%`;

/** A time cell: "12 ms", "<1 ms", or "—" without one. */
export const timeCell = (v: number | null) => (v === null ? "—" : formatMs(v));

export function hostCell(r: HopRow): string {
  if (!r.ip) return translateUi("sem resposta");
  return r.name ? `${r.name} (${r.ip})` : r.ip;
}

export function routeColumns(): string[] {
  return [
    translateUi("Nº"),
    translateUi("Host"),
    translateUi("Perda"),
    translateUi("Enviados"),
    translateUi("Recebidos"),
    translateUi("Melhor"),
    translateUi("Média"),
    translateUi("Pior"),
    translateUi("Último"),
  ];
}

/** The report of "Salvar em arquivo…" and "Copiar como texto". */
export function routeReport(host: string, ip: string, rows: readonly HopRow[], now: Date): string {
  const num = (v: number | null) => (v === null ? "-" : formatMs(v));
  const table = [
    routeColumns(),
    ...rows.map((r) => [
      String(r.n),
      hostCell(r),
      lossText(r),
      formatNumber(r.sent),
      formatNumber(r.recv),
      num(r.best),
      num(average(r)),
      num(r.worst),
      num(r.last),
    ]),
  ];
  const widths = table[0]!.map((_, c) => Math.max(...table.map((row) => row[c]!.length)));
  const line = (cells: string[]) =>
    cells
      .map((cell, c) => (c === 1 ? cell.padEnd(widths[c]!) : cell.padStart(widths[c]!)))
      .join("  ")
      .replace(/\s+$/, "");
  return [
    `MTR ${host} (${ip}) — ${formatDateTime(now, { dateStyle: "short", timeStyle: "medium" })}`,
    "",
    line(table[0]!),
    line(widths.map((w) => "-".repeat(w))),
    ...table.slice(1).map(line),
    "",
  ].join("\n");
}

export const routeFileName = (host: string, now: Date) =>
  `rota-${fileSafe(host)}-${stamp(now)}.txt`;
