// A page's blocks kept across edits: an edit parses again only the blocks it can have changed,
// and a long text is parsed in slices so the page stays responsive. The result is always what
// parseMarkdown gives for the whole text.
import { ownCopy, spliceBetween } from "../textSplice";
import { type Block, type Line, parseBlockAt, splitLines } from "./parse";

export interface Entry {
  /** Stable while the block is reused: a key for its rendering. */
  id: number;
  /** Its first source line now. */
  start: number;
  /** The line the parser went on from after it. */
  next: number;
  /** Lines the block moved since it was parsed: its items' line numbers are off by this. */
  shift: number;
  block: Block;
}

const isBlank = (s: string) => s.trim() === "";

// A piece of a new text shorter than this is copied, so its lines do not hold the whole text.
const kCopyBelow = 1 << 16;

export class MarkdownModel {
  private text = "";
  private lines: Line[] = [];
  /** Where each line starts in the text; empty when the text has CRs (then edits parse all). */
  private starts: number[] = [];
  private blocks: Entry[] = [];
  /** The line the next block is parsed from. */
  private from = 0;
  // Blocks of the text before the last edit past where it changed, in that text's lines, to
  // be taken over once the parse reaches one of their starts again.
  private tail: Entry[] = [];
  private tailShift = 0;
  private tailFrom = 0;
  private nextId = 1;
  private version = 0;

  /** The blocks parsed so far, in order; a new array whenever they change. */
  private shown: Entry[] = [];

  get entries(): readonly Entry[] {
    return this.shown;
  }

  /** Whether the whole text is parsed. */
  get done(): boolean {
    return this.from >= this.lines.length;
  }

  /** Changes each time the entries do. */
  get revision(): number {
    return this.version;
  }

  /** Takes the new text; what can have changed is parsed again by `parseSome`. */
  setText(text: string): void {
    if (text === this.text && this.lines.length) return;
    const old = this.text;
    this.text = text;
    if (!this.lines.length || this.starts.length === 0 || text.includes("\r")) {
      this.reset(text);
      return;
    }
    const { at, removed, inserted } = spliceBetween(old, text);
    const first = this.lineAt(at);
    const lastOld = this.lineAt(at + removed);
    const oldEnd = lastOld + 1;
    // The changed lines, whole, in the new text.
    const segStart = this.starts[first]!;
    const after = text.indexOf("\n", at + inserted);
    const segEnd = after < 0 ? text.length : after;
    let seg = text.slice(segStart, segEnd);
    if (seg.length < kCopyBelow) seg = ownCopy(seg);
    const fresh = seg.split("\n");
    const newEnd = first + fresh.length;
    const lineShift = newEnd - oldEnd;
    const charShift = text.length - old.length;

    const lines = this.lines.slice(0, first);
    const starts = this.starts.slice(0, first);
    let pos = segStart;
    for (let k = 0; k < fresh.length; k++) {
      lines.push({ s: fresh[k]!, no: first + k });
      starts.push(pos);
      pos += fresh[k]!.length + 1;
    }
    // Only this model holds its lines: they are renumbered in place.
    for (let k = oldEnd; k < this.lines.length; k++) {
      const l = this.lines[k]!;
      l.no += lineShift;
      lines.push(l);
      starts.push(this.starts[k]! + charShift);
    }
    this.lines = lines;
    this.starts = starts;

    // Blocks read at most up to the line after the next block's start: those whose next block
    // starts two lines or more before the change cannot have changed.
    let keep = 0;
    while (keep + 1 < this.blocks.length && this.blocks[keep + 1]!.start + 1 < first) keep++;
    const dropped = this.blocks.slice(keep);
    this.blocks = this.blocks.slice(0, keep);
    const restart = dropped[0]?.start ?? Math.min(this.from, first);
    // An earlier tail still waiting is in older lines: it is simply parsed again.
    this.tail = this.tail.length ? [] : dropped;
    this.tailShift = lineShift;
    this.tailFrom = newEnd;
    this.from = Math.min(restart, this.from);
    this.publish();
  }

  /** Parses on for about `budgetMs`; true once the whole text is parsed. */
  parseSome(budgetMs: number, clock: () => number = () => performance.now()): boolean {
    const until = clock() + budgetMs;
    const n = this.lines.length;
    let count = 0;
    let changed = false;
    while (this.from < n) {
      while (this.from < n && isBlank(this.lines[this.from]!.s)) this.from++;
      if (this.from >= n) break;
      if (this.tail.length && this.from >= this.tailFrom && this.takeTail()) {
        changed = true;
        continue;
      }
      const { block, next } = parseBlockAt(this.lines, this.from);
      this.blocks.push({ id: this.nextId++, start: this.from, next, shift: 0, block });
      this.from = next;
      changed = true;
      if (++count % 32 === 0 && clock() >= until) break;
    }
    if (this.from >= n) this.tail = [];
    if (changed) this.publish();
    return this.done;
  }

  // Parsing from a line that starts an old block past the change gives that block and all
  // after it again: they are taken over, moved by the lines the edit added or removed.
  private takeTail(): boolean {
    const old = this.from - this.tailShift;
    let lo = 0;
    let hi = this.tail.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.tail[mid]!.start < old) lo = mid + 1;
      else hi = mid;
    }
    if (lo >= this.tail.length) {
      this.tail = [];
      return false;
    }
    if (this.tail[lo]!.start !== old) {
      this.tail = this.tail.slice(lo);
      return false;
    }
    let last = this.from;
    for (let k = lo; k < this.tail.length; k++) {
      const e = this.tail[k]!;
      if (this.tailShift) {
        e.start += this.tailShift;
        e.next += this.tailShift;
        e.shift += this.tailShift;
      }
      this.blocks.push(e);
      last = e.next;
    }
    this.tail = [];
    this.from = Math.max(last, this.from);
    return true;
  }

  private reset(text: string): void {
    const parts = splitLines(text);
    this.lines = parts.map((s, no) => ({ s, no }));
    this.starts = [];
    if (!text.includes("\r")) {
      let pos = 0;
      for (const p of parts) {
        this.starts.push(pos);
        pos += p.length + 1;
      }
    }
    this.blocks = [];
    this.tail = [];
    this.from = 0;
    this.publish();
  }

  // The line holding character `at` (the last line for the text's end).
  private lineAt(at: number): number {
    let lo = 0;
    let hi = this.starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (this.starts[mid]! <= at) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  private publish(): void {
    this.shown = this.blocks.slice();
    this.version++;
  }
}
