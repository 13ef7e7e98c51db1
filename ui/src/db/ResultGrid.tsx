// The result grid: a row-number column and one column per result column; only the rows in
// sight (and a few either side) are drawn.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { translateUi } from "../i18n/translate";
import type { QueryResult } from "../ipc/db";
import { shell } from "../ipc/shell";
import { toast } from "../shell/uiStore";
import { columnWidth, kRowHeight, kRowNumberWidth, rowWindow } from "./model/grid";

const kNullText = "NULL";

function copyCell(value: string | null) {
  shell.clipboardWriteText(value ?? "").then(
    () => toast("success", translateUi("Valor copiado.")),
    () => undefined,
  );
}

export function ResultGrid({ result, resetKey }: { result: QueryResult; resetKey: number }) {
  const body = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(400);
  const widths = useMemo(
    () => result.columns.map((c, i) => columnWidth(c.name, result.rows, i)),
    [result],
  );
  const template = `${kRowNumberWidth}px ${widths.map((w) => `${w}px`).join(" ")}`;
  const fullWidth = kRowNumberWidth + widths.reduce((a, b) => a + b, 0);

  useLayoutEffect(() => {
    const el = body.current;
    if (!el) return;
    el.scrollTop = 0;
    setScrollTop(0);
  }, [resetKey]);

  useEffect(() => {
    const el = body.current;
    if (!el) return;
    const measure = () => {
      // The header row takes one row of the box.
      if (el.clientHeight > 0) setHeight(Math.max(0, el.clientHeight - kRowHeight));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const w = rowWindow(scrollTop, height, result.rows.length);
  const rows = [];
  for (let r = w.first; r < w.end; r++) {
    const row = result.rows[r] ?? [];
    rows.push(
      <div
        key={r}
        className="db-grid-row"
        role="row"
        data-row={r + 1}
        style={{
          gridTemplateColumns: template,
          top: r * kRowHeight,
          height: kRowHeight,
          width: fullWidth,
        }}
      >
        <span className="db-rownum" role="rowheader">
          {r + 1}
        </span>
        {result.columns.map((_, c) => {
          const v = row[c] ?? null;
          return (
            <span
              key={c}
              role="gridcell"
              className={v === null ? "db-cell null" : "db-cell"}
              title={v ?? kNullText}
              onDoubleClick={() => copyCell(v)}
            >
              {v ?? kNullText}
            </span>
          );
        })}
      </div>,
    );
  }
  return (
    <div
      className="db-grid"
      role="grid"
      data-testid="db-grid"
      data-rows={result.rows.length}
      aria-rowcount={result.rows.length}
      ref={body}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
    >
      <div
        className="db-grid-head"
        role="row"
        style={{ gridTemplateColumns: template, width: fullWidth, height: kRowHeight }}
      >
        <span className="db-rownum">#</span>
        {result.columns.map((c, i) => (
          <span key={i} role="columnheader" title={`${c.name} (${c.dataType})`}>
            {c.name}
          </span>
        ))}
      </div>
      <div className="db-grid-body" style={{ height: w.total, width: fullWidth }}>
        {rows}
      </div>
    </div>
  );
}
