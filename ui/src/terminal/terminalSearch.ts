// The search box's work on a terminal: every match of the whole kept scrollback counted, the
// active one scrolled into view, and the matches in view marked on a layer of its own over
// the rows. The emulator's own selection or decorations would have it draw every row again
// on each key; the layer's few boxes cost a few small paints.
import type { IDisposable, Terminal } from "@xterm/xterm";
import { BufferSearchIndex, activeMatch, lowerBound } from "./bufferSearch";

export interface SearchResult {
  /** The active match, from 0; -1 when there is none. */
  index: number;
  count: number;
}

// Over the text, so see-through.
const kMatchBackground = "rgb(215 186 125 / 35%)";
const kActiveBackground = "rgb(255 176 0 / 55%)";
const kOthersAfterMs = 300;

export class TerminalSearch {
  private readonly index: BufferSearchIndex;
  private term = "";
  private caseSensitive = false;
  private matches: number[] = [];
  private active = -1;
  private layer: HTMLDivElement | null = null;
  private boxes: HTMLDivElement[] = [];
  private listeners = new Set<(r: SearchResult) => void>();
  private readonly subs: IDisposable[] = [];
  private redrawQueued = false;
  private othersTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly terminal: Terminal) {
    this.index = new BufferSearchIndex(() => terminal.buffer.active);
    this.subs.push(
      // What was found may have moved: its marks go until the next search.
      terminal.onWriteParsed(() => {
        this.index.invalidate();
        this.dropHighlights();
      }),
      terminal.buffer.onBufferChange(() => this.index.invalidate()),
      terminal.onResize(() => this.index.invalidate()),
      terminal.onScroll(() => this.queueHighlights()),
    );
  }

  /** The box opened: the text is read once, before the first key needs it. */
  prepare() {
    this.index.prepare();
  }

  onResults(listener: (r: SearchResult) => void): IDisposable {
    this.listeners.add(listener);
    return { dispose: () => this.listeners.delete(listener) };
  }

  /**
   * A search for `term` as it is typed (`incremental`: the active match stays while it still
   * matches), or the next / previous match (Enter, Shift+Enter).
   */
  find(term: string, caseSensitive: boolean, how: "incremental" | "next" | "previous") {
    if (!term) {
      this.clear();
      this.emit();
      return;
    }
    const again = term === this.term && caseSensitive === this.caseSensitive && this.active >= 0;
    const from =
      this.active >= 0
        ? (this.matches[this.active] ?? 0)
        : this.index.offsetOfRow(this.terminal.buffer.active.viewportY);
    this.term = term;
    this.caseSensitive = caseSensitive;
    this.matches = this.index.find(term, caseSensitive);
    this.active = activeMatch(this.matches, from, how, again);
    this.show();
    this.emit();
  }

  /** The highlights and the selection gone; the next search starts from the view. */
  clear() {
    this.dropHighlights();
    this.matches = [];
    this.active = -1;
    this.term = "";
  }

  dispose() {
    this.clear();
    this.layer?.remove();
    this.layer = null;
    for (const s of this.subs) s.dispose();
    this.listeners.clear();
  }

  private emit() {
    const r = { index: this.active, count: this.matches.length };
    for (const l of this.listeners) l(r);
  }

  private show() {
    const offset = this.matches[this.active];
    if (offset !== undefined) {
      const at = this.index.cellsOf(offset, this.term.length);
      const buffer = this.terminal.buffer.active;
      const rows = this.terminal.rows;
      if (at.row < buffer.viewportY || at.row >= buffer.viewportY + rows)
        this.terminal.scrollToLine(Math.max(0, at.row - Math.floor(rows / 2)));
    }
    // The active match at once; the others once the keys pause (each key moves them all, and
    // a screen of marks redrawn on every key costs more than the key).
    this.highlight(true);
    if (this.othersTimer) clearTimeout(this.othersTimer);
    this.othersTimer = setTimeout(() => {
      this.othersTimer = null;
      this.highlight();
    }, kOthersAfterMs);
  }

  private queueHighlights() {
    if (this.redrawQueued || this.matches.length === 0) return;
    this.redrawQueued = true;
    requestAnimationFrame(() => {
      this.redrawQueued = false;
      this.highlight();
    });
  }

  private dropHighlights() {
    if (this.othersTimer) clearTimeout(this.othersTimer);
    this.othersTimer = null;
    for (const b of this.boxes) b.style.display = "none";
  }

  private box(i: number): HTMLDivElement | null {
    const screen = this.terminal.element?.querySelector<HTMLElement>(".xterm-screen");
    if (!screen) return null;
    if (!this.layer || this.layer.parentElement !== screen) {
      this.layer?.remove();
      this.layer = document.createElement("div");
      this.layer.className = "terminal-search-marks";
      this.layer.style.cssText =
        "position:absolute;inset:0;pointer-events:none;z-index:7;overflow:hidden";
      screen.append(this.layer);
      this.boxes = [];
    }
    let b = this.boxes[i];
    if (!b) {
      b = document.createElement("div");
      b.style.position = "absolute";
      this.layer.append(b);
      this.boxes.push(b);
    }
    return b;
  }

  // The matches on the rows in view, found by a binary search of the offsets; a match over a
  // wrap gets a box on each row.
  private highlight(activeOnly = false) {
    if (this.matches.length === 0) {
      this.dropHighlights();
      return;
    }
    const buffer = this.terminal.buffer.active;
    const { cols, rows } = this.terminal;
    const top = buffer.viewportY;
    const screen = this.terminal.element?.querySelector<HTMLElement>(".xterm-screen");
    if (!screen || cols === 0 || rows === 0) return;
    const cellW = screen.clientWidth / cols;
    const cellH = screen.clientHeight / rows;
    let used = 0;
    const first = lowerBound(this.matches, this.index.offsetOfRow(top));
    for (let i = first; i < this.matches.length; i++) {
      if (activeOnly && i !== this.active) {
        if (i > this.active) break;
        continue;
      }
      const at = this.index.cellsOf(this.matches[i] ?? 0, this.term.length);
      if (at.row >= top + rows) break;
      let { row, col, cells } = at;
      while (cells > 0 && row < top + rows) {
        const width = Math.min(cells, cols - col);
        if (row >= top) {
          const b = this.box(used++);
          if (!b) return;
          b.style.display = "block";
          b.style.left = `${col * cellW}px`;
          b.style.top = `${(row - top) * cellH}px`;
          b.style.width = `${width * cellW}px`;
          b.style.height = `${cellH}px`;
          b.style.background = i === this.active ? kActiveBackground : kMatchBackground;
        }
        cells -= width;
        row += 1;
        col = 0;
      }
    }
    for (let i = used; i < this.boxes.length; i++) {
      const b = this.boxes[i];
      if (b) b.style.display = "none";
    }
  }
}
