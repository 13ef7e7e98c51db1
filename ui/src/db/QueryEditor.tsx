// The query editor: a plain text area over its own highlighting, with Tab as two spaces,
// Ctrl+/ to toggle line comments and Ctrl+Enter to run.
import { type KeyboardEvent, type RefObject, memo, useLayoutEffect, useMemo, useRef } from "react";
import { translateUi } from "../i18n/translate";
import { type TextEdit, commentMarker, toggleLineComments } from "./model/comments";
import { highlightTokens } from "./model/highlight";
import type { TextRange } from "./model/statements";

type Token = ReturnType<typeof highlightTokens>[number];
/** A piece of a token, marked where it lies in `mark`. */
interface Piece {
  kind: Token["kind"];
  text: string;
  marked: boolean;
}

/** The tokens cut at the mark's ends, so the mark underlines exactly its range. */
export function markedPieces(tokens: readonly Token[], mark: TextRange | undefined): Piece[] {
  const out: Piece[] = [];
  let at = 0;
  for (const t of tokens) {
    const start = at;
    const end = at + t.text.length;
    at = end;
    if (!mark || mark.end <= start || mark.start >= end) {
      out.push({ kind: t.kind, text: t.text, marked: false });
      continue;
    }
    const from = Math.max(mark.start, start) - start;
    const to = Math.min(mark.end, end) - start;
    if (from > 0) out.push({ kind: t.kind, text: t.text.slice(0, from), marked: false });
    out.push({ kind: t.kind, text: t.text.slice(from, to), marked: true });
    if (to < t.text.length) out.push({ kind: t.kind, text: t.text.slice(to), marked: false });
  }
  return out;
}

/** One line of the highlighting; `key` names what it draws, so equal lines keep their nodes. */
export interface PieceLine {
  key: string;
  pieces: Piece[];
}

/**
 * The pieces cut at line ends. A line's key is its text and its pieces' kinds (with a count
 * for repeated lines): a key redraws only its own line, and a line added or removed leaves
 * the others' nodes where they are.
 */
export function piecesByLine(pieces: readonly Piece[]): PieceLine[] {
  const out: PieceLine[] = [];
  const seen = new Map<string, number>();
  let line: Piece[] = [];
  let shape = "";
  let text = "";
  const close = () => {
    const base = `${shape}|${text}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    out.push({ key: n === 0 ? base : `${base}#${n}`, pieces: line });
    line = [];
    shape = "";
    text = "";
  };
  const add = (p: Piece, part: string) => {
    if (part === "") return;
    line.push(part === p.text ? p : { ...p, text: part });
    shape += `${p.kind[0]}${p.marked ? "!" : ""}${part.length},`;
    text += part;
  };
  for (const p of pieces) {
    let from = 0;
    for (let nl = p.text.indexOf("\n"); nl !== -1; nl = p.text.indexOf("\n", from)) {
      add(p, p.text.slice(from, nl));
      close();
      from = nl + 1;
    }
    add(p, from === 0 ? p.text : p.text.slice(from));
  }
  close();
  return out;
}

// Drawn again only when its key changes, which is when what it draws changes.
const HighlightLine = memo(
  function HighlightLine({ pieces, last }: { pieces: Piece[]; last: boolean }) {
    return (
      <>
        {pieces.map((t, i) => {
          const text =
            t.kind === "plain" ? (
              t.text
            ) : (
              <span key={i} className={`hl-${t.kind}`}>
                {t.text}
              </span>
            );
          return t.marked ? (
            <mark key={`m${i}`} className="db-error-mark" data-testid="db-error-mark">
              {text}
            </mark>
          ) : (
            text
          );
        })}
        {last ? null : "\n"}
      </>
    );
  },
  (a, b) => a.last === b.last,
);

// Past this size the text is drawn plain: highlighting it at each key would lag.
const kHighlightLimit = 200_000;

/** The text after a comment toggle over the area's selection. */
export function commentEdit(el: HTMLTextAreaElement, mongo: boolean): TextEdit {
  return toggleLineComments(el.value, el.selectionStart, el.selectionEnd, commentMarker(mongo));
}

export interface QueryEditorProps {
  editor: RefObject<HTMLTextAreaElement | null>;
  value: string;
  mongo: boolean;
  height: number;
  /** Where the server put the last run's error: underlined in the text. */
  mark?: TextRange;
  /** A selection to put back once `value` has been drawn. */
  pending: RefObject<{ start: number; end: number } | null>;
  onChange(text: string): void;
  onRun(): void;
  onSelection(): void;
}

export function QueryEditor({
  editor,
  value,
  mongo,
  height,
  pending,
  mark,
  onChange,
  onRun,
  onSelection,
}: QueryEditorProps) {
  const layer = useRef<HTMLPreElement>(null);
  const tokens = useMemo(
    () =>
      value.length > kHighlightLimit
        ? [{ kind: "plain" as const, text: value }]
        : highlightTokens(value, mongo),
    [value, mongo],
  );
  const lines = useMemo(() => piecesByLine(markedPieces(tokens, mark)), [tokens, mark]);

  useLayoutEffect(() => {
    const el = editor.current;
    const sel = pending.current;
    if (!el || !sel || el.value !== value) return;
    pending.current = null;
    el.setSelectionRange(sel.start, sel.end);
    onSelection();
  });

  const apply = (edit: TextEdit) => {
    pending.current = { start: edit.start, end: edit.end };
    onChange(edit.text);
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      onRun();
    } else if (e.key === "Tab" && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      const at = el.selectionStart + 2;
      apply({
        text: el.value.slice(0, el.selectionStart) + "  " + el.value.slice(el.selectionEnd),
        start: at,
        end: at,
      });
    } else if (e.key === "/" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      apply(commentEdit(el, mongo));
    }
  };
  const follow = () => {
    const el = editor.current;
    const pre = layer.current;
    if (!el || !pre) return;
    pre.scrollTop = el.scrollTop;
    pre.scrollLeft = el.scrollLeft;
  };

  return (
    <div className="db-editor-box" style={{ height }}>
      <pre className="db-editor-layer" ref={layer} aria-hidden="true" data-testid="db-highlight">
        {lines.map((l, i) => (
          <HighlightLine key={l.key} pieces={l.pieces} last={i === lines.length - 1} />
        ))}
        {/* keeps a last empty line as tall as the text area's */}
        {"\n "}
      </pre>
      <textarea
        ref={editor}
        className="db-editor"
        data-testid="db-editor"
        spellCheck={false}
        wrap="off"
        value={value}
        placeholder={
          mongo
            ? translateUi(
                "Escreva o comando. Ex.: {exemplo}  ·  Ctrl+Enter executa (a seleção, se houver).",
                {
                  exemplo: "db.clientes.find({})",
                },
              )
            : translateUi("Escreva a consulta SQL. Ctrl+Enter executa (a seleção, se houver).")
        }
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKey}
        onScroll={follow}
        onSelect={onSelection}
        onKeyUp={onSelection}
        onMouseUp={onSelection}
      />
    </div>
  );
}
