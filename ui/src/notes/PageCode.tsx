// A long page's text in the editing component the remote editor uses: it draws only the lines
// in view, where a browser text area lays out its whole text again on every key. The page's
// own undo history, keys and toolbar work on it as on the text area.
import { defaultKeymap, insertNewline } from "@codemirror/commands";
import { Annotation, EditorSelection, EditorState, Prec } from "@codemirror/state";
import { EditorView, drawSelection, keymap, placeholder } from "@codemirror/view";
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, type Ref } from "react";
import { editorPhrases, pageTheme } from "../texteditor/codemirror";
import { type Edit, UndoSteps } from "./editorOps";
import { holdDraft } from "./notesStore";
import { spliceBetween } from "./textSplice";

/** The text around the selection, where that piece starts and ends in the whole text. */
export interface Around {
  edit: Edit;
  from: number;
  to: number;
}

export interface TextSurface {
  /** Whole lines around the selection, or the whole text. */
  around(whole: boolean): Around;
  /** Puts `edit` in place of [from, to) and selects its selection: one undo state. */
  replace(from: number, to: number, edit: Edit): void;
  undo(): void;
  redo(): void;
  focus(): void;
}

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  preventDefault(): void;
  defaultPrevented: boolean;
}

// The store gets the text this long after the last key (and before anything is saved).
const kWriteAfterMs = 250;

// Changes the history made or the page gave: not recorded again.
const notRecorded = Annotation.define<boolean>();

const look = EditorView.theme({
  "&": { height: "100%" },
  ".cm-scroller": { overflow: "auto" },
  "&.cm-focused": { outline: "none" },
});

export function PageCode(props: {
  text: string;
  compact?: boolean;
  placeholderText: string;
  onText(text: string): void;
  onKeyDown(e: KeyLike): void;
  onPaste(e: ClipboardEvent): void;
  surface: Ref<TextSurface | null>;
  /** The page's undo history: it outlives this editor when the mode changes. */
  steps: { current: UndoSteps | null };
}) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const history = () => (props.steps.current ??= new UndoSteps(0, 0));
  const latest = useRef(props);
  latest.current = props;
  // The text last handed to the store, or taken from it.
  const written = useRef(props.text);
  const dirty = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const write = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const v = view.current;
    if (!dirty.current || !v) return false;
    dirty.current = false;
    written.current = v.state.doc.toString();
    latest.current.onText(written.current);
    return true;
  };
  const writeRef = useRef(write);
  writeRef.current = write;

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const v = new EditorView({
      parent,
      state: EditorState.create({
        doc: written.current,
        extensions: [
          Prec.highest(
            EditorView.domEventHandlers({
              keydown: (e) => {
                latest.current.onKeyDown(e);
                return e.defaultPrevented;
              },
              paste: (e) => {
                latest.current.onPaste(e);
                return e.defaultPrevented;
              },
            }),
          ),
          // A text area's Enter: a line break, no indentation carried over.
          keymap.of([{ key: "Enter", run: insertNewline }, ...defaultKeymap]),
          drawSelection(),
          EditorView.lineWrapping,
          placeholder(latest.current.placeholderText),
          pageTheme,
          look,
          editorPhrases(),
          EditorView.contentAttributes.of({ spellcheck: "false" }),
          EditorView.updateListener.of((u) => {
            if (!u.docChanged) return;
            if (!u.transactions.some((t) => t.annotation(notRecorded))) {
              // Every range this update changed, as one splice.
              let fromA = Infinity;
              let toA = -1;
              let fromB = Infinity;
              let toB = -1;
              u.changes.iterChangedRanges((fa, ta, fb, tb) => {
                fromA = Math.min(fromA, fa);
                toA = Math.max(toA, ta);
                fromB = Math.min(fromB, fb);
                toB = Math.max(toB, tb);
              });
              const typing = !u.transactions.some((t) => t.isUserEvent("page"));
              const sel = u.state.selection.main;
              history().record(
                {
                  at: fromA,
                  removed: u.startState.sliceDoc(fromA, toA),
                  inserted: u.state.sliceDoc(fromB, toB),
                },
                [sel.from, sel.to],
                typing,
                Date.now(),
                (a, b) => u.startState.sliceDoc(a, b),
              );
            }
            dirty.current = true;
            if (timer.current !== null) clearTimeout(timer.current);
            timer.current = setTimeout(() => writeRef.current(), kWriteAfterMs);
          }),
        ],
      }),
    });
    view.current = v;
    const release = holdDraft(() => writeRef.current());
    return () => {
      writeRef.current();
      release();
      view.current = null;
      v.destroy();
    };
  }, []);

  // A text that came from elsewhere replaces what the editor holds.
  useLayoutEffect(() => {
    const v = view.current;
    if (!v || props.text === written.current || dirty.current) return;
    const old = v.state.doc.toString();
    written.current = props.text;
    if (old === props.text) return;
    const s = spliceBetween(old, props.text);
    v.dispatch({
      changes: {
        from: s.at,
        to: s.at + s.removed,
        insert: props.text.slice(s.at, s.at + s.inserted),
      },
      annotations: notRecorded.of(true),
    });
  }, [props.text]);

  useImperativeHandle(
    props.surface,
    (): TextSurface => {
      const move = (m: ReturnType<UndoSteps["undo"]>) => {
        const v = view.current;
        if (!m || !v) return;
        v.dispatch({
          changes: { from: m.at, to: m.at + m.drop, insert: m.put },
          selection: EditorSelection.single(m.start, m.end),
          annotations: notRecorded.of(true),
          scrollIntoView: true,
        });
      };
      return {
        around(whole) {
          const st = view.current!.state;
          const sel = st.selection.main;
          const from = whole ? 0 : st.doc.lineAt(sel.from).from;
          const to = whole ? st.doc.length : st.doc.lineAt(sel.to).to;
          return {
            edit: { text: st.sliceDoc(from, to), start: sel.from - from, end: sel.to - from },
            from,
            to,
          };
        },
        replace(from, to, edit) {
          const v = view.current;
          if (!v) return;
          const old = v.state.sliceDoc(from, to);
          const s = spliceBetween(old, edit.text);
          v.dispatch({
            changes: {
              from: from + s.at,
              to: from + s.at + s.removed,
              insert: edit.text.slice(s.at, s.at + s.inserted),
            },
            selection: EditorSelection.single(from + edit.start, from + edit.end),
            userEvent: "page",
            scrollIntoView: true,
          });
          v.focus();
        },
        undo: () => move(history().undo()),
        redo: () => move(history().redo()),
        focus: () => view.current?.focus(),
      };
    },
    [],
  );

  return (
    <div
      ref={host}
      className="note-text note-code"
      style={{ height: props.compact ? 300 : "max(420px, calc(100vh - 230px))" }}
    />
  );
}
