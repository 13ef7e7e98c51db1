// The health tab's small drawings: a history line, a gauge, a bar with its label and the
// network chart.
import { translateUi } from "../i18n/translate";
import { formatPercent, formatRate, type Level, levelOf, netScale } from "./model";

/** The points of a line across `w` (a lone value at the right), `y` placing each value. */
function linePoints(values: number[], w: number, y: (v: number) => number): string {
  return values
    .map((v, i) => {
      const x = values.length < 2 ? w : (i / (values.length - 1)) * w;
      return `${x.toFixed(1)},${y(v).toFixed(1)}`;
    })
    .join(" ");
}

export function Sparkline({ values, max, level }: { values: number[]; max: number; level: Level }) {
  const w = 120;
  const h = 32;
  const points = linePoints(values, w, (v) => h - (Math.min(max, Math.max(0, v)) / max) * h);
  return (
    <svg className={`health-spark level-${level}`} viewBox={`0 0 ${w} ${h}`} aria-hidden>
      <polyline points={points} />
    </svg>
  );
}

export function Gauge({ pct, loc }: { pct: number; loc: string }) {
  const level = levelOf(pct);
  const r = 26;
  const c = 2 * Math.PI * r;
  return (
    <div className={`health-gauge level-${level}`}>
      <svg viewBox="0 0 64 64" aria-hidden>
        <circle className="track" cx="32" cy="32" r={r} />
        <circle
          className="value"
          cx="32"
          cy="32"
          r={r}
          strokeDasharray={`${(pct / 100) * c} ${c}`}
          transform="rotate(-90 32 32)"
        />
      </svg>
      <span className="health-gauge-text">{formatPercent(pct, loc)}</span>
    </div>
  );
}

export function Bar({ pct, label, text }: { pct: number; label: string; text: string }) {
  return (
    <div className={`health-bar level-${levelOf(pct)}`}>
      <div className="health-bar-head">
        <span className="health-bar-label" title={label}>
          {label}
        </span>
        <span>{text}</span>
      </div>
      <div className="health-bar-track">
        <div className="health-bar-fill" style={{ width: `${pct}%` }} />
      </div>
    </div>
  );
}

export function NetChart({ rx, tx, loc }: { rx: number[]; tx: number[]; loc: string }) {
  const scale = netScale(rx, tx);
  const w = 240;
  const h = 60;
  const line = (values: number[]) => linePoints(values, w, (v) => h - (Math.max(0, v) / scale) * h);
  return (
    <div className="health-net-chart">
      <svg viewBox={`0 0 ${w} ${h}`} aria-hidden>
        <polyline className="rx" points={line(rx)} />
        <polyline className="tx" points={line(tx)} />
      </svg>
      <span className="health-note">
        {translateUi("escala até {max}", { max: formatRate(scale, loc) })}
      </span>
    </div>
  );
}
