// The ping tab's statistics row and its list of lines, kept scrolled to the last.
import { useEffect, useRef } from "react";
import { translateUi } from "../i18n/translate";
import { formatMs } from "../i18n/numbers";
import { type PingLine, type PingStats, shownLine } from "./ping";

const ms = (v: number | null) => (v === null ? "—" : formatMs(v));

export function PingStatsRow({ stats }: { stats: PingStats }) {
  const cells: Array<[key: string, label: string, value: string, bad?: boolean]> = [
    ["sent", translateUi("Enviados"), String(stats.sent)],
    ["received", translateUi("Recebidos"), String(stats.received)],
    ["loss", translateUi("Perda"), `${stats.loss}%`, stats.loss > 0],
    ["min", translateUi("Mín"), ms(stats.min)],
    ["avg", translateUi("Méd"), ms(stats.avg)],
    ["max", translateUi("Máx"), ms(stats.max)],
  ];
  return (
    <div className="ping-stats">
      {cells.map(([key, label, value, bad]) => (
        <div key={key} data-stat={key} className={bad === undefined ? undefined : bad ? "bad" : ""}>
          {label} <b>{value}</b>
        </div>
      ))}
    </div>
  );
}

export function PingLines(props: {
  lines: readonly PingLine[];
  host: string;
  lang: string;
  running: boolean;
}) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [props.lines]);
  return (
    <div className="ping-lines">
      {props.lines.length === 0 ? (
        <div className="hint">
          {props.running ? translateUi("Enviando…") : translateUi("Parado.")}
        </div>
      ) : (
        props.lines.map((l) => (
          <div key={l.seq} className={l.ms === undefined ? "lost" : ""}>
            {shownLine(l, props.host, props.lang)}
          </div>
        ))
      )}
      <div ref={end} />
    </div>
  );
}
