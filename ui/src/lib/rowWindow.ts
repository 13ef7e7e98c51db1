// Which rows of a long list of fixed-height rows are drawn for a scroll position: the rows in
// sight and a few either side.
export const kOverscanRows = 5;

export interface RowWindow {
  /** First drawn row. */
  first: number;
  /** One past the last drawn row. */
  end: number;
  /** Space above the first drawn row, in pixels. */
  offset: number;
  /** Height of all rows, in pixels. */
  total: number;
}

/** The rows seen at `scrollTop` in a box `height` pixels high, with the overscan each side. */
export function rowWindow(
  scrollTop: number,
  height: number,
  rowCount: number,
  rowHeight: number,
  overscan = kOverscanRows,
): RowWindow {
  const top = Math.max(0, scrollTop);
  const seenFirst = Math.floor(top / rowHeight);
  const seenEnd = Math.ceil((top + Math.max(0, height)) / rowHeight);
  const first = Math.min(rowCount, Math.max(0, seenFirst - overscan));
  const end = Math.min(rowCount, Math.max(first, seenEnd + overscan));
  return { first, end, offset: first * rowHeight, total: rowCount * rowHeight };
}

/** The scroll position that brings row `index` fully into sight with the least movement. */
export function scrollToRow(
  scrollTop: number,
  height: number,
  index: number,
  rowHeight: number,
): number {
  const top = index * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + height) return Math.max(0, top + rowHeight - height);
  return scrollTop;
}
