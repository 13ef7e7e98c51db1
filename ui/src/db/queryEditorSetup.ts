// The query editor's editing component set-up: the engine's language with schema completion,
// the pane's keys (Ctrl+Enter runs, Ctrl+/ toggles comments, Tab puts two spaces), the mark
// of a run's error, and the highlighting through the pane's own colour classes.
import { autocompletion, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { javascript } from "@codemirror/lang-javascript";
import {
  MSSQL,
  MariaSQL,
  MySQL,
  PostgreSQL,
  type SQLDialect,
  SQLite,
  sql,
} from "@codemirror/lang-sql";
import { HighlightStyle, bracketMatching, syntaxHighlighting } from "@codemirror/language";
import {
  Annotation,
  Compartment,
  EditorState,
  type Extension,
  Prec,
  StateEffect,
  StateField,
} from "@codemirror/state";
import {
  Decoration,
  type DecorationSet,
  EditorView,
  highlightSpecialChars,
  keymap,
  placeholder,
  tooltips,
} from "@codemirror/view";
import { tags } from "@lezer/highlight";
import { type DbEngine, type SqlDialectName, dbEngine } from "../connections/dbEngines";
import { type TextEdit, toggleLineComments } from "./model/comments";
import type { CompletionSchema } from "./model/completion";
import type { TextRange } from "./model/statements";

const kDialects: Record<SqlDialectName, SQLDialect> = {
  PostgreSQL,
  MySQL,
  MariaSQL,
  MSSQL,
  SQLite,
};

/** The engine's language, completing the schema's names on SQL engines. */
export function languageFor(engine: DbEngine, names: CompletionSchema): Extension {
  const e = dbEngine(engine);
  if (e.language === "javascript") return javascript();
  return sql({
    dialect: kDialects[e.language],
    schema: names.schema,
    ...(names.defaultSchema ? { defaultSchema: names.defaultSchema } : {}),
  });
}

// The pane's colour classes (db.css), so the editor follows the page's theme.
const kHighlight = HighlightStyle.define([
  { tag: [tags.lineComment, tags.blockComment, tags.comment], class: "hl-comment" },
  { tag: [tags.string, tags.regexp], class: "hl-string" },
  { tag: [tags.special(tags.string), tags.special(tags.name)], class: "hl-identifier" },
  { tag: [tags.number, tags.bool, tags.null], class: "hl-number" },
  { tag: [tags.keyword, tags.typeName, tags.operatorKeyword], class: "hl-keyword" },
  {
    tag: [tags.standard(tags.name), tags.function(tags.variableName)],
    class: "hl-function",
  },
]);

// The page's colours and the pane's type; the component fills its box and scrolls itself.
const kTheme = EditorView.theme({
  "&": { height: "100%", backgroundColor: "transparent", color: "var(--fg, inherit)" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": {
    fontFamily: "var(--font-mono, monospace)",
    fontSize: "13px",
    lineHeight: "1.45",
  },
  ".cm-content": { padding: "6px 0", caretColor: "var(--fg, currentColor)" },
  ".cm-line": { padding: "0 6px" },
  "&.cm-focused .cm-cursor": { borderLeftColor: "var(--fg, currentColor)" },
  "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": {
    backgroundColor: "color-mix(in srgb, var(--accent) 35%, transparent) !important",
  },
  ".cm-placeholder": { color: "var(--muted, #888)" },
  ".cm-tooltip": {
    backgroundColor: "var(--bg-2, Canvas)",
    color: "var(--fg, CanvasText)",
    border: "1px solid var(--border, #3334)",
  },
});

// ---- the error mark ---------------------------------------------------------------------

export const setMark = StateEffect.define<TextRange | null>();
const kMark = Decoration.mark({
  class: "db-error-mark",
  attributes: { "data-testid": "db-error-mark" },
});

/** Where the server put the last run's error; any edit takes it away. */
export const markField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = tr.docChanged ? Decoration.none : marks;
    for (const e of tr.effects) {
      if (!e.is(setMark)) continue;
      const r = e.value;
      const len = tr.state.doc.length;
      const from = r ? Math.min(r.start, len) : 0;
      const to = r ? Math.min(r.end, len) : 0;
      next = r && to > from ? Decoration.set([kMark.range(from, to)]) : Decoration.none;
    }
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// ---- edits --------------------------------------------------------------------------------

/** A change made by the pane (a new text from outside): not handed back as typing. */
export const fromPane = Annotation.define<boolean>();

/** The one change that turns `before` into `after`: the part between their common ends. */
export function changeBetween(before: string, after: string) {
  let start = 0;
  const max = Math.min(before.length, after.length);
  while (start < max && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let tail = 0;
  while (
    tail < max - start &&
    before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)
  )
    tail++;
  return { from: start, to: before.length - tail, insert: after.slice(start, after.length - tail) };
}

function applyEdit(view: EditorView, edit: TextEdit) {
  view.dispatch({
    changes: changeBetween(view.state.doc.toString(), edit.text),
    selection: { anchor: edit.start, head: edit.end },
    scrollIntoView: true,
  });
}

/** Comments out or back in the lines the selection touches. */
export function toggleComments(view: EditorView, engine: DbEngine): void {
  const { from, to } = view.state.selection.main;
  const text = view.state.doc.toString();
  applyEdit(view, toggleLineComments(text, from, to, dbEngine(engine).lineComment));
}

function twoSpaces(view: EditorView): boolean {
  const { from, to } = view.state.selection.main;
  view.dispatch({
    changes: { from, to, insert: "  " },
    selection: { anchor: from + 2 },
    scrollIntoView: true,
  });
  return true;
}

export interface EditorKeys {
  run(): void;
  toggleComments(view: EditorView): void;
}

/** The pane's keys, before the component's own. */
export function paneKeys(keys: EditorKeys): Extension {
  const run = () => {
    keys.run();
    return true;
  };
  const comment = (view: EditorView) => {
    keys.toggleComments(view);
    return true;
  };
  return Prec.highest(
    keymap.of([
      { key: "Ctrl-Enter", run },
      { key: "Meta-Enter", run },
      { key: "Ctrl-/", run: comment },
      { key: "Meta-/", run: comment },
      { key: "Tab", run: twoSpaces },
    ]),
  );
}

export interface EditorParts {
  language: Compartment;
  hint: Compartment;
}

/** Everything but the document: the parts that change later sit in their compartments. */
export function editorExtensions(
  parts: EditorParts,
  language: Extension,
  hint: string,
  keys: EditorKeys,
  listen: Extension,
): Extension[] {
  return [
    paneKeys(keys),
    history(),
    highlightSpecialChars(),
    bracketMatching(),
    syntaxHighlighting(kHighlight),
    kTheme,
    autocompletion({ activateOnTyping: true, icons: false }),
    // The editor's box is contained (db.css): its pop-ups are drawn from the page's body.
    tooltips({ parent: document.body }),
    keymap.of([...completionKeymap, ...defaultKeymap, ...historyKeymap]),
    EditorState.tabSize.of(2),
    EditorView.contentAttributes.of({ "data-testid": "db-editor" }),
    parts.language.of(language),
    parts.hint.of(placeholder(hint)),
    markField,
    listen,
  ];
}
