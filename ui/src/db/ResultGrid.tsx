// The result grid: a row-number column and one column per result column; only the rows in
// sight (and a few either side) are drawn. A scroll that brings other rows into sight draws
// them inside its own event, so the frame it belongs to never shows an empty stretch.
import {
  type CSSProperties,
  type MouseEvent,
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { flushSync } from "react-dom";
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

// A drawn row; rows that stay in sight while scrolling are not drawn again.
const GridRow = memo(function GridRow({
  index,
  cells,
  columns,
}: {
  index: number;
  cells: ReadonlyArray<string | null> | undefined;
  columns: number;
}) {
  const spans = [];
  for (let c = 0; c < columns; c++) {
    const v = cells?.[c] ?? null;
    spans.push(
      <span
        key={c}
        role="gridcell"
        data-col={c}
        className={v === null ? "db-cell null" : "db-cell"}
        title={v ?? kNullText}
      >
        {v ?? kNullText}
      </span>,
    );
  }
  return (
    <div
      className="db-grid-row"
      role="row"
      data-row={index + 1}
      style={{ top: index * kRowHeight }}
    >
      <span className="db-rownum" role="rowheader">
        {index + 1}
      </span>
      {spans}
    </div>
  );
});

export function ResultGrid({ result, resetKey }: { result: QueryResult; resetKey: number }) {
  const body = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(400);
  const shown = useRef({ first: 0, end: 0 });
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
  shown.current = { first: w.first, end: w.end };
  const onScroll = (top: number) => {
    const next = rowWindow(top, height, result.rows.length);
    // Within the same rows nothing is drawn again.
    if (next.first === shown.current.first && next.end === shown.current.end) return;
    flushSync(() => setScrollTop(top));
  };
  // One handler for every cell: the row and column come from the cell's place.
  const onDoubleClick = (e: MouseEvent<HTMLElement>) => {
    const cell = (e.target as HTMLElement).closest<HTMLElement>("[data-col]");
    const row = cell?.parentElement?.dataset.row;
    if (!cell || !row) return;
    copyCell(result.rows[Number(row) - 1]?.[Number(cell.dataset.col)] ?? null);
  };
  const rows = [];
  for (let r = w.first; r < w.end; r++)
    rows.push(<GridRow key={r} index={r} cells={result.rows[r]} columns={result.columns.length} />);
  return (
    <div
      className="db-grid"
      role="grid"
      data-testid="db-grid"
      data-rows={result.rows.length}
      aria-rowcount={result.rows.length}
      ref={body}
      onScroll={(e) => onScroll(e.currentTarget.scrollTop)}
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
      <div
        className="db-grid-body"
        // The rows take their columns and width from here, not each from its own style.
        style={
          {
            height: w.total,
            width: fullWidth,
            "--db-grid-columns": template,
            "--db-grid-width": `${fullWidth}px`,
            "--db-grid-row-height": `${kRowHeight}px`,
          } as CSSProperties
        }
        onDoubleClick={onDoubleClick}
      >
        {rows}
      </div>
    </div>
  );
}
