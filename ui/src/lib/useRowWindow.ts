// The scroll state of a long list of fixed-height rows that draws only the rows in sight
// (rowWindow.ts): the box's height as it is laid out, its scroll position, and a row brought
// into sight by its index.
import { type RefObject, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { type RowWindow, rowWindow, scrollToRow } from "./rowWindow";

export interface RowWindowState {
  /** The rows to draw now. */
  window: RowWindow;
  /** The box's height, in pixels. */
  height: number;
  /** For the box's scroll event. */
  onScroll(top: number): void;
  /** Scrolls the box the least that shows row `index` whole. */
  bringIntoView(index: number): void;
  /** Back to the top. */
  toTop(): void;
}

/**
 * `ref` is the scrolling box; its rows start `lead` pixels below its top (rows of another
 * kind drawn above them). `firstHeight` is assumed until the box is laid out.
 */
export function useRowWindow(
  ref: RefObject<HTMLElement | null>,
  rowCount: number,
  rowHeight: number,
  { lead = 0, firstHeight = 400 }: { lead?: number; firstHeight?: number } = {},
): RowWindowState {
  // The box's scroll position as last seen; a render for another reason (the list changed)
  // uses it too, even when that scroll did not change the rows drawn.
  const scrollTop = useRef(0);
  const [, setDrawnTop] = useState(0);
  const [height, setHeight] = useState(firstHeight);
  const drawn = useRef({ first: 0, end: 0 });
  const moveTo = (top: number) => {
    scrollTop.current = top;
    setDrawnTop(top);
  };

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      if (el.clientHeight > 0) setHeight(el.clientHeight);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);

  const w = rowWindow(
    // A shorter list than the last scroll position shows its end.
    Math.min(scrollTop.current - lead, Math.max(0, rowCount * rowHeight - height)),
    height,
    rowCount,
    rowHeight,
  );
  drawn.current = { first: w.first, end: w.end };

  return {
    window: w,
    height,
    onScroll(top) {
      scrollTop.current = top;
      const next = rowWindow(top - lead, height, rowCount, rowHeight);
      // Within the same rows nothing is drawn again.
      if (next.first === drawn.current.first && next.end === drawn.current.end) return;
      flushSync(() => setDrawnTop(top));
    },
    bringIntoView(index) {
      const el = ref.current;
      if (!el || index < 0 || index >= rowCount) return;
      const top = lead + scrollToRow(el.scrollTop - lead, height, index, rowHeight);
      if (top !== el.scrollTop) el.scrollTop = top;
      moveTo(el.scrollTop);
    },
    toTop() {
      const el = ref.current;
      if (!el) return;
      el.scrollTop = 0;
      moveTo(0);
    },
  };
}
