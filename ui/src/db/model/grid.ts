// The result grid's geometry: column widths from the first rows, and the window of rows that
// is drawn for a scroll position.
import { type RowWindow, rowWindow as windowOf } from "../../lib/rowWindow";

export const kRowHeight = 24;
export const kOverscan = 5;
export const kRowNumberWidth = 56;
export const kWidthSampleRows = 60;
const kCharWidth = 8;
const kCellPadding = 20;
const kMinColumnWidth = 80;
const kMaxColumnWidth = 380;
const kNullText = "NULL";

const chars = (text: string) => Array.from(text).length;

/** The width in pixels of column `index`, from its name and its first rows' cells. */
export function columnWidth(
  name: string,
  rows: ReadonlyArray<ReadonlyArray<string | null>>,
  index: number,
): number {
  let longest = chars(name) + 2;
  const sample = Math.min(rows.length, kWidthSampleRows);
  for (let r = 0; r < sample; r++) {
    const cell = rows[r]?.[index];
    longest = Math.max(longest, chars(cell ?? kNullText));
  }
  const px = longest * kCharWidth + kCellPadding;
  return Math.min(kMaxColumnWidth, Math.max(kMinColumnWidth, px));
}

/** The rows seen at `scrollTop` in a body `height` pixels high, with the overscan each side. */
export const rowWindow = (scrollTop: number, height: number, rowCount: number): RowWindow =>
  windowOf(scrollTop, height, rowCount, kRowHeight, kOverscan);
