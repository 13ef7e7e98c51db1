// The query editor: the editing component with the engine's language, the schema's names
// completed, Tab as two spaces, Ctrl+/ to toggle line comments and Ctrl+Enter to run.
import { Compartment, EditorState } from "@codemirror/state";
import { EditorView, placeholder } from "@codemirror/view";
import { type RefObject, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { type DbEngine, dbEngine } from "../connections/dbEngines";
import { translateUi } from "../i18n/translate";
import { completionSchema } from "./model/completion";
import type { TextRange } from "./model/statements";
import {
  type EditorParts,
  changeBetween,
  editorExtensions,
  fromPane,
  languageFor,
  setMark,
  toggleComments,
} from "./queryEditorSetup";
import type { DbSchema } from "./schema";
import { useSchemaValue } from "./useSessionValue";

/** What the pane asks of the editor. */
export interface QueryEditorHandle {
  focus(): void;
  /** The selected text and where it starts. */
  selection(): { text: string; start: number };
  toggleComments(): void;
}

export interface QueryEditorProps {
  handle: RefObject<QueryEditorHandle | null>;
  /** The query tab shown: another one starts its own undo history. */
  docKey: string;
  value: string;
  engine: DbEngine;
  schema: DbSchema;
  height: number;
  /** Where the server put the last run's error: underlined in the text. */
  mark?: TextRange;
  onChange(text: string): void;
  onRun(): void;
  /** Whether some text is selected, told when that changes. */
  onSelection(selected: boolean): void;
}

function hintFor(engine: DbEngine): string {
  return dbEngine(engine).sql
    ? translateUi("Escreva a consulta SQL. Ctrl+Enter executa (a seleção, se houver).")
    : translateUi(
        "Escreva o comando. Ex.: {exemplo}  ·  Ctrl+Enter executa (a seleção, se houver).",
        { exemplo: "db.clientes.find({})" },
      );
}

export function QueryEditor({
  handle,
  docKey,
  value,
  engine,
  schema,
  height,
  mark,
  onChange,
  onRun,
  onSelection,
}: QueryEditorProps) {
  const box = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const parts = useRef<EditorParts>({ language: new Compartment(), hint: new Compartment() });
  // The text last handed to onChange: the same value coming back needs no comparison.
  const told = useRef(value);
  const shownKey = useRef(docKey);
  const selected = useRef(false);
  const latest = useRef({ onChange, onRun, onSelection, engine });
  latest.current = { onChange, onRun, onSelection, engine };

  const tables = useSchemaValue(schema, (v) => v.tables);
  const columns = useSchemaValue(schema, (v) => v.columns);
  const language = useMemo(
    () => languageFor(engine, completionSchema(engine, tables, columns)),
    [engine, tables, columns],
  );
  const hint = hintFor(engine);

  const makeState = (text: string) =>
    EditorState.create({
      doc: text,
      extensions: editorExtensions(
        parts.current,
        language,
        hint,
        {
          run: () => latest.current.onRun(),
          toggleComments: (v) => toggleComments(v, latest.current.engine),
        },
        EditorView.updateListener.of((u) => {
          if (u.docChanged && !u.transactions.some((t) => t.annotation(fromPane))) {
            told.current = u.state.doc.toString();
            latest.current.onChange(told.current);
          }
          const now = !u.state.selection.main.empty;
          if (now !== selected.current) {
            selected.current = now;
            latest.current.onSelection(now);
          }
        }),
      ),
    });

  useLayoutEffect(() => {
    const v = new EditorView({ state: makeState(value), parent: box.current as HTMLDivElement });
    view.current = v;
    handle.current = {
      focus: () => v.focus(),
      selection: () => {
        const { from, to } = v.state.selection.main;
        return { text: v.state.sliceDoc(from, to), start: from };
      },
      toggleComments: () => toggleComments(v, latest.current.engine),
    };
    return () => {
      handle.current = null;
      view.current = null;
      v.destroy();
    };
    // The view lives as long as the pane; later props reach it through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A text from outside: another query tab starts afresh, anything else is one change.
  useLayoutEffect(() => {
    const v = view.current;
    if (!v) return;
    if (docKey !== shownKey.current) {
      shownKey.current = docKey;
      told.current = value;
      v.setState(makeState(value));
      if (selected.current) {
        selected.current = false;
        latest.current.onSelection(false);
      }
      return;
    }
    if (value === told.current) return;
    told.current = value;
    const now = v.state.doc.toString();
    if (now === value) return;
    v.dispatch({
      changes: changeBetween(now, value),
      selection: { anchor: value.length },
      annotations: fromPane.of(true),
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [docKey, value]);

  useEffect(() => {
    view.current?.dispatch({
      effects: [
        parts.current.language.reconfigure(language),
        parts.current.hint.reconfigure(placeholder(hint)),
      ],
    });
  }, [language, hint]);

  useLayoutEffect(() => {
    view.current?.dispatch({ effects: setMark.of(mark ?? null) });
  }, [mark, docKey]);

  return <div className="db-editor-box" ref={box} style={{ height }} />;
}
