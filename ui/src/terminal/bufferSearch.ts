// Search over a terminal's whole kept scrollback at the cost of a string scan: the rows are
// turned into text once (and again only after the buffer changed), a wrapped row joined to the
// one it continues, so a key in the search box scans one string instead of reading every cell.

/** The part of a buffer cell this needs (xterm's IBufferCell has it). */
export interface SearchCell {
  getChars(): string;
  getWidth(): number;
}
/** The part of a buffer line this needs (xterm's IBufferLine has it). */
export interface SearchLine {
  readonly isWrapped: boolean;
  readonly length: number;
  translateToString(trimRight?: boolean): string;
  getCell(x: number): SearchCell | undefined;
}
export interface SearchBuffer {
  readonly length: number;
  getLine(y: number): SearchLine | undefined;
}

/** A match: the buffer row and cell column it starts at, and how many cells it covers. */
export interface CellMatch {
  row: number;
  col: number;
  cells: number;
}

// A character that may take two cells, or a pair of code units for one: the row's text
// offsets are not its cells then.
const kMayBeWide = /[\u1100-\uffff]/;

export class BufferSearchIndex {
  private text = "";
  private lower = "";
  /** Where each buffer row's text starts in `text`. */
  private rowStart: number[] = [];
  private complex: boolean[] = [];
  private built = false;

  constructor(private readonly buffer: () => SearchBuffer) {}

  /** The buffer changed: the next search reads it again. */
  invalidate() {
    this.built = false;
  }

  /** Reads the buffer now if it changed, so that the first key does not. */
  prepare() {
    if (!this.built) this.build();
  }

  private build() {
    const buffer = this.buffer();
    const parts: string[] = [];
    const starts: number[] = new Array(buffer.length);
    const complex: boolean[] = new Array(buffer.length);
    let at = 0;
    for (let y = 0; y < buffer.length; y++) {
      const line = buffer.getLine(y);
      const continues = buffer.getLine(y + 1)?.isWrapped === true;
      // A row that goes on below keeps its blanks: they are inside the line.
      const text = line ? line.translateToString(!continues) : "";
      if (y > 0 && !line?.isWrapped) {
        parts.push("\n");
        at += 1;
      }
      starts[y] = at;
      complex[y] = kMayBeWide.test(text);
      parts.push(text);
      at += text.length;
    }
    this.text = parts.join("");
    this.lower = this.text.toLowerCase();
    // Lower-casing may change a text's length (rare letters); then offsets are the original's
    // only through the case-sensitive text.
    if (this.lower.length !== this.text.length) this.lower = "";
    this.rowStart = starts;
    this.complex = complex;
    this.built = true;
  }

  /** The text offsets of every match, in order (overlapping matches counted apart). */
  find(term: string, caseSensitive: boolean): number[] {
    if (!this.built) this.build();
    if (!term) return [];
    const folded = !caseSensitive && this.lower !== "";
    const hay = folded ? this.lower : this.text;
    const needle = folded ? term.toLowerCase() : term;
    const found: number[] = [];
    if (!caseSensitive && !folded) {
      // Lower-casing changed lengths: a slower scan that keeps the original offsets.
      const re = new RegExp(needle.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "giu");
      for (let m = re.exec(this.text); m; m = re.exec(this.text)) {
        found.push(m.index);
        re.lastIndex = m.index + 1;
      }
      return found;
    }
    for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + 1)) found.push(i);
    return found;
  }

  /** The row and cell of a text offset, and the cells `length` characters from it cover. */
  cellsOf(offset: number, length: number): CellMatch {
    const starts = this.rowStart;
    let lo = 0,
      hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if ((starts[mid] ?? 0) <= offset) lo = mid;
      else hi = mid - 1;
    }
    const row = lo;
    const within = offset - (starts[row] ?? 0);
    if (!this.complex[row]) return { row, col: within, cells: length };
    // Wide characters: walk the row's cells to the offset, and on for the match's length.
    const line = this.buffer().getLine(row);
    let chars = 0,
      col = -1,
      cells = 0;
    for (let x = 0; line && x < line.length; x++) {
      const cell = line.getCell(x);
      if (!cell || cell.getWidth() === 0) continue;
      if (col < 0 && chars >= within) col = x;
      if (col >= 0) {
        if (chars >= within + length) break;
        cells += cell.getWidth();
      }
      chars += cell.getChars().length || 1;
    }
    return { row, col: Math.max(col, 0), cells: Math.max(cells, length > 0 ? 1 : 0) };
  }

  /** The text offset a buffer row starts at. */
  offsetOfRow(row: number): number {
    return this.rowStart[Math.max(0, Math.min(row, this.rowStart.length - 1))] ?? 0;
  }
}

/** How many of the (ascending) match offsets lie before `from`. */
export function lowerBound(matches: readonly number[], from: number): number {
  let lo = 0,
    hi = matches.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((matches[mid] ?? 0) < from) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The active match after a search from text offset `from` (the last active match, or the
 * view's top for a first search): typing keeps the first match at or after it; Enter takes
 * the first after it (`again`: the same term, a match already active), Shift+Enter the last
 * before it; each goes round at the ends. -1 when there is no match.
 */
export function activeMatch(
  matches: readonly number[],
  from: number,
  how: "incremental" | "next" | "previous",
  again: boolean,
): number {
  const count = matches.length;
  if (count === 0) return -1;
  if (how === "previous") return (lowerBound(matches, from) - 1 + count) % count;
  const at = lowerBound(matches, how === "next" && again ? from + 1 : from);
  return at < count ? at : 0;
}
