// The route tab's table: one row a hop, with its loss and times.
import {
  type HopRow,
  average,
  hostCell,
  lossPercent,
  lossText,
  routeColumns,
  timeCell,
} from "./route";

export function RouteTable({ rows }: { rows: readonly HopRow[] }) {
  return (
    <table className="tools-table mtr-table">
      <thead>
        <tr>
          {routeColumns().map((c) => (
            <th key={c}>{c}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => (
          <tr
            key={r.n}
            data-hop={r.n}
            className={[!r.ip ? "silent" : "", lossPercent(r) > 0 ? "lossy" : ""].join(" ")}
          >
            <td>{r.n}</td>
            <td title={r.error ?? ""}>{hostCell(r)}</td>
            <td className="loss">{lossText(r)}</td>
            <td>{r.sent}</td>
            <td>{r.recv}</td>
            <td>{timeCell(r.best)}</td>
            <td>{timeCell(average(r))}</td>
            <td>{timeCell(r.worst)}</td>
            <td>{timeCell(r.last)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
