// Text edits of the page editor, pure: each takes the text and selection and gives the new ones.
import { ownCopy, spliceBetween } from "./textSplice";

export interface Edit {
  text: string;
  start: number;
  end: number;
}

/** Replaces [from, to) by `insert` and selects [selStart, selEnd) of the result. */
function replace(
  text: string,
  from: number,
  to: number,
  insert: string,
  sel?: [number, number],
): Edit {
  const out = text.slice(0, from) + insert + text.slice(to);
  const [a, b] = sel ?? [from + insert.length, from + insert.length];
  return { text: out, start: a, end: b };
}

const lineStart = (text: string, at: number) => text.lastIndexOf("\n", at - 1) + 1;
function lineEnd(text: string, at: number) {
  const i = text.indexOf("\n", at);
  return i < 0 ? text.length : i;
}

/** Flips the task box on one source line (lines counted after CR LF and CR became LF). */
export function toggleTaskLine(text: string, line: number): string {
  const parts = text.split(/(\r\n|\r|\n)/);
  const at = line * 2;
  const src = parts[at];
  if (src === undefined) return text;
  const m = /\[( |x|X)\]/.exec(src);
  if (!m) return text;
  parts[at] = src.slice(0, m.index) + (m[1] === " " ? "[x]" : "[ ]") + src.slice(m.index + 3);
  return parts.join("");
}

/** "**", "*" or "`" around the selection, or taken away when already there. */
export function wrap(e: Edit, marker: string, placeholder: string): Edit {
  const { text, start, end } = e;
  const sel = text.slice(start, end);
  const m = marker.length;
  if (sel.length >= 2 * m && sel.startsWith(marker) && sel.endsWith(marker)) {
    const inner = sel.slice(m, -m);
    return replace(text, start, end, inner, [start, start + inner.length]);
  }
  if (text.slice(start - m, start) === marker && text.slice(end, end + m) === marker) {
    return replace(text, start - m, end + m, sel, [start - m, end - m]);
  }
  const inner = sel || placeholder;
  return replace(text, start, end, marker + inner + marker, [start + m, start + m + inner.length]);
}

/** Inline code, or a fenced block when the selection spans lines. */
export function code(e: Edit, placeholder: string): Edit {
  const sel = e.text.slice(e.start, e.end);
  if (!sel.includes("\n")) return wrap(e, "`", placeholder);
  const before = e.start > 0 && e.text[e.start - 1] !== "\n" ? "\n" : "";
  const block = `${before}\`\`\`\n${sel.replace(/\n$/, "")}\n\`\`\`\n`;
  const innerStart = e.start + before.length + 4;
  return replace(e.text, e.start, e.end, block, [
    innerStart,
    innerStart + sel.replace(/\n$/, "").length,
  ]);
}

/** The whole lines the selection touches. */
function lineSpan(e: Edit): [number, number] {
  const from = lineStart(e.text, e.start);
  const endAt = e.end > e.start && e.text[e.end - 1] === "\n" ? e.end - 1 : e.end;
  return [from, lineEnd(e.text, endAt)];
}

// A list item's marker: indentation, a bullet or a number, and a task box when it is a task.
const kListMarker = /^(\s*)(?:[-*+]|\d+[.)]) (?:\[[ xX]\] )?/;
const kTaskMarker = /^\s*(?:[-*+]|\d+[.)]) \[[ xX]\] /;
const kBulletMarker = /^\s*[-*+] (?!\[[ xX]\] )/;

// How one prefix sits on a line. The two list prefixes are one family: a line carries one
// marker, so switching between a list and a task list replaces it instead of stacking both.
function prefixRules(prefix: string) {
  const task = prefix === "- [ ] ";
  if (!task && prefix !== "- ")
    return {
      has: (l: string) => l.startsWith(prefix),
      remove: (l: string) => l.slice(prefix.length),
      add: (l: string) => prefix + l,
    };
  return {
    has: (l: string) => (task ? kTaskMarker : kBulletMarker).test(l),
    remove: (l: string) => l.replace(kListMarker, "$1"),
    add: (l: string) => {
      const m = kListMarker.exec(l);
      const indent = m ? m[1]! : /^\s*/.exec(l)![0];
      return indent + prefix + l.slice(m ? m[0].length : indent.length);
    },
  };
}

/**
 * "> ", "- " or "- [ ] " on every non-blank selected line, or off when all have it; on a blank
 * line the prefix is started there, with the caret after it.
 */
export function togglePrefix(e: Edit, prefix: string): Edit {
  const [from, to] = lineSpan(e);
  const lines = e.text.slice(from, to).split("\n");
  const filled = lines.filter((l) => l.trim() !== "");
  if (filled.length === 0) {
    const first = lines[0]!;
    const at = from + first.length + prefix.length;
    return replace(e.text, from, from + first.length, first + prefix, [at, at]);
  }
  const rules = prefixRules(prefix);
  const all = filled.every(rules.has);
  const out = lines
    .map((l) => (l.trim() === "" ? l : all ? rules.remove(l) : rules.add(l)))
    .join("\n");
  return replace(e.text, from, to, out, [from, from + out.length]);
}

/** The current line through heading levels 1, 2, 3 and back to 1. */
export function cycleHeading(e: Edit): Edit {
  const from = lineStart(e.text, e.start);
  const to = lineEnd(e.text, e.start);
  const line = e.text.slice(from, to);
  const m = /^(#+)\s*/.exec(line);
  const level = m ? m[1]!.length : 0;
  const next = level >= 1 && level < 3 ? level + 1 : 1;
  const body = m ? line.slice(m[0].length) : line;
  const out = `${"#".repeat(next)} ${body}`;
  return replace(e.text, from, to, out, [from + out.length, from + out.length]);
}

export function insertTable(e: Edit, header: [string, string], value: string): Edit {
  const lead = e.text.length > 0 && !e.text.endsWith("\n") ? "\n" : "";
  const table = `${lead}| ${header[0]} | ${header[1]} |\n| --- | --- |\n| ${value} | ${value} |\n`;
  return replace(e.text, e.start, e.end, table);
}

export function insertRule(e: Edit): Edit {
  return replace(e.text, e.start, e.end, "\n---\n");
}

const kListLine = /^([ \t]*)([-*+]|\d+[.)])( +)(\[[ xX]\] )?(.*)$/;

/** Enter at the end of a list line: the next item, or the empty item's marker taken away. */
export function continueList(e: Edit): Edit | null {
  if (e.start !== e.end) return null;
  const from = lineStart(e.text, e.start);
  const to = lineEnd(e.text, e.start);
  if (e.start !== to) return null;
  const m = kListLine.exec(e.text.slice(from, to));
  if (!m) return null;
  const [, indent, marker, space, task, rest] = m as unknown as string[];
  if ((rest ?? "").trim() === "") return replace(e.text, from, to, indent ?? "");
  const num = /^(\d+)([.)])$/.exec(marker!);
  const nextMarker = num ? `${parseInt(num[1]!, 10) + 1}${num[2]}` : marker;
  return replace(e.text, e.start, e.end, `\n${indent}${nextMarker}${space}${task ? "[ ] " : ""}`);
}

/** Tab and Shift+Tab: indent or outdent lines, or two spaces typed; null when nothing happens. */
export function indent(e: Edit, outdent: boolean): Edit | null {
  const multi = e.text.slice(e.start, e.end).includes("\n");
  const from = lineStart(e.text, e.start);
  const isItem = kListLine.test(e.text.slice(from, lineEnd(e.text, e.start)));
  if (!multi && !isItem) {
    return outdent ? null : replace(e.text, e.start, e.end, "  ");
  }
  const [a, b] = lineSpan(e);
  const lines = e.text.slice(a, b).split("\n");
  let firstDelta = 0;
  const out = lines
    .map((l, i) => {
      let next: string;
      if (!outdent) next = `  ${l}`;
      else if (l.startsWith("\t")) next = l.slice(1);
      else next = l.replace(/^ {1,2}/, "");
      if (i === 0) firstDelta = next.length - l.length;
      return next;
    })
    .join("\n");
  if (!multi) {
    const caret = Math.max(a, e.start + firstDelta);
    return replace(e.text, a, b, out, [caret, caret]);
  }
  return replace(e.text, a, b, out, [a, a + out.length]);
}

/** Markdown link in place of the selection; brackets in the text escaped. */
export function insertLink(e: Edit, fallbackText: string, target: string): Edit {
  const label = (e.text.slice(e.start, e.end) || fallbackText).replace(/[[\]]/g, (c) => `\\${c}`);
  return replace(e.text, e.start, e.end, `[${label}](${target})`);
}

/** An image's name in its reference: the file name without extension, brackets made spaces. */
export function imageName(fileName: string, fallback: string): string {
  const base = fileName
    .replace(/\.[^.]*$/, "")
    .replace(/[[\]()]/g, " ")
    .trim();
  return base === "" || base.toLowerCase() === "image" ? fallback : base;
}

/** Image references separated by blank lines, on a line of their own. */
export function insertImages(e: Edit, refs: ReadonlyArray<{ name: string; id: string }>): Edit {
  if (refs.length === 0) return e;
  const lead = e.start > 0 && e.text[e.start - 1] !== "\n" ? "\n" : "";
  const body = refs.map((r) => `![${r.name}](img:${r.id})`).join("\n\n");
  return replace(e.text, e.start, e.end, `${lead}${body}\n`);
}

/** File names for save dialogs. */
export function exportFileName(title: string, ext: string): string {
  const base = (title.trim() || "nota").replace(/[\\/:*?"<>|]+/g, "-").slice(0, 80);
  return `${base}.${ext}`;
}

// ---- undo history -------------------------------------------------------------------------

export const kUndoLimit = 400;
export const kTypingMergeMs = 800;

/** One step between two neighbouring states: the text between them as a splice. */
export interface Step {
  at: number;
  /** The older state's characters at `at`. */
  before: string;
  /** The newer state's characters at `at`. */
  after: string;
}

type Selection = [number, number];

/** What undo or redo changes: `drop` characters at `at` become `put`, then `start`–`end` selected. */
export interface Move {
  at: number;
  drop: number;
  put: string;
  start: number;
  end: number;
}

/**
 * Up to `kUndoLimit` states of a text with their selections, kept as the steps between them,
 * so a state costs what its edit changed, not a copy of the whole text. It holds no text: the
 * editor gives each change and reads the text around it when typing merges.
 */
export class UndoSteps {
  private steps: Step[] = [];
  private selections: Selection[];
  private at = 0;
  private lastTyping = -Infinity;

  constructor(start: number, end: number) {
    this.selections = [[start, end]];
  }

  /**
   * Records the change `drop` characters at `at` → `put`; typing soon after typing replaces the
   * last state. `textBefore` reads the text as it was before this change.
   */
  record(
    change: { at: number; removed: string; inserted: string },
    selection: Selection,
    typing: boolean,
    now: number,
    textBefore: (from: number, to: number) => string,
  ): void {
    this.steps.length = this.at;
    this.selections.length = this.at + 1;
    const merge = typing && now - this.lastTyping < kTypingMergeMs && this.at > 0;
    const { at, removed, inserted } = change;
    if (merge) {
      // The last step and this change as one step from the state before both.
      const last = this.steps[this.at - 1]!;
      const from = Math.min(last.at, at);
      const end = Math.max(last.at + last.after.length, at + removed.length);
      const before =
        textBefore(from, last.at) + last.before + textBefore(last.at + last.after.length, end);
      const after = textBefore(from, at) + inserted + textBefore(at + removed.length, end);
      this.steps[this.at - 1] = { at: from, before: ownCopy(before), after: ownCopy(after) };
      this.selections[this.at] = selection;
    } else {
      this.steps.push({ at, before: ownCopy(removed), after: ownCopy(inserted) });
      this.selections.push(selection);
      if (this.selections.length > kUndoLimit) {
        this.steps.shift();
        this.selections.shift();
      }
      this.at = this.selections.length - 1;
    }
    this.lastTyping = typing ? now : -Infinity;
  }

  undo(): Move | null {
    if (this.at === 0) return null;
    this.lastTyping = -Infinity;
    const step = this.steps[--this.at]!;
    const [start, end] = this.selections[this.at]!;
    return { at: step.at, drop: step.after.length, put: step.before, start, end };
  }

  redo(): Move | null {
    if (this.at >= this.selections.length - 1) return null;
    this.lastTyping = -Infinity;
    const step = this.steps[this.at++]!;
    const [start, end] = this.selections[this.at]!;
    return { at: step.at, drop: step.before.length, put: step.after, start, end };
  }

  get size(): number {
    return this.selections.length;
  }

  /** Characters held in the steps. */
  get heldChars(): number {
    let n = 0;
    for (const s of this.steps) n += s.before.length + s.after.length;
    return n;
  }
}

/** The undo history of an editor that hands over whole texts: it holds the current one. */
export class UndoHistory {
  private text: string;
  private steps: UndoSteps;

  constructor(initial: Edit) {
    this.text = initial.text;
    this.steps = new UndoSteps(initial.start, initial.end);
  }

  /**
   * Records a state; typing soon after typing replaces the last state. `caret` (where typing
   * left the caret) lets the change be found without walking the text.
   */
  push(state: Edit, typing: boolean, now: number, caret?: number): void {
    const { at, removed, inserted } = spliceBetween(this.text, state.text, caret);
    const old = this.text;
    this.steps.record(
      {
        at,
        removed: old.slice(at, at + removed),
        inserted: state.text.slice(at, at + inserted),
      },
      [state.start, state.end],
      typing,
      now,
      (from, to) => old.slice(from, to),
    );
    this.text = state.text;
  }

  undo(): Edit | null {
    return this.move(this.steps.undo());
  }

  redo(): Edit | null {
    return this.move(this.steps.redo());
  }

  get size(): number {
    return this.steps.size;
  }

  /** Characters the history holds besides the current text. */
  get heldChars(): number {
    return this.steps.heldChars;
  }

  private move(m: Move | null): Edit | null {
    if (!m) return null;
    this.text = this.text.slice(0, m.at) + m.put + this.text.slice(m.at + m.drop);
    return { text: this.text, start: m.start, end: m.end };
  }
}
