// The Markdown page editor: preview, text or both side by side; toolbar, undo, list editing,
// images and the link picker.
import {
  Bold,
  Code,
  Columns2,
  Eye,
  FileText,
  Heading,
  ImagePlus,
  Italic,
  Link2,
  List,
  ListChecks,
  Minus,
  Pencil,
  Quote,
  Table,
} from "lucide-react";
import { type ReactNode, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { translateUi } from "../i18n/translate";
import { readStored, writeStored } from "../lib/storage";
import { toast, useUiStore } from "../shell/uiStore";
import {
  type Edit,
  UndoHistory,
  UndoSteps,
  code,
  continueList,
  cycleHeading,
  imageName,
  indent,
  insertImages,
  insertRule,
  insertTable,
  insertLink,
  toggleTaskLine,
  togglePrefix,
  wrap,
} from "./editorOps";
import { useRenderEnv } from "./env";
import { ImageError, imageDataUrl } from "./images";
import { MarkdownPreview } from "./markdown/render";
import { useNotesStore } from "./notesStore";
import { type KeyLike, PageCode, type TextSurface } from "./PageCode";

// Above this a page is edited in the editing component, which draws only the lines in view: a
// browser text area lays out its whole text again on every key.
export const kLargePageChars = 64 * 1024;

export type EditorMode = "view" | "edit" | "split";
export const kModesKey = "pallwyn.notes.modes";

function readModes(): Record<string, EditorMode> {
  try {
    const v = JSON.parse(readStored(kModesKey) ?? "{}") as unknown;
    return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, EditorMode>) : {};
  } catch {
    return {};
  }
}

export function firstMode(key: string, text: string): EditorMode {
  const stored = readModes()[key];
  if (stored === "view" || stored === "edit" || stored === "split") return stored;
  return text.trim() ? "view" : "split";
}

function rememberMode(key: string, mode: EditorMode) {
  writeStored(kModesKey, JSON.stringify({ ...readModes(), [key]: mode }));
}

export interface LinkPick {
  text: string;
  target: string;
}

export interface NoteEditorProps {
  /** The key the chosen mode is remembered under (the note's id, or a card's). */
  modeKey: string;
  text: string;
  onChange(text: string): void;
  /** The note the editor belongs to (left out of the link picker). */
  noteId?: string;
  compact?: boolean;
}

export function NoteEditor({ modeKey, text, onChange, noteId, compact }: NoteEditorProps) {
  const [mode, setModeState] = useState<EditorMode>(() => firstMode(modeKey, text));
  const [busy, setBusy] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const file = useRef<HTMLInputElement>(null);
  const history = useRef<UndoHistory | null>(null);
  const steps = useRef<UndoSteps | null>(null);
  const pageCode = useRef<TextSurface | null>(null);
  const [large] = useState(() => text.length > kLargePageChars);
  const latest = useRef(text);
  latest.current = text;
  const pendingSel = useRef<[number, number] | null>(null);
  // What the text area holds. It is given no value nor default: with either, every render reads
  // the whole text back from the field and writes it again as the field's default content.
  const shown = useRef<string | null>(null);

  useEffect(() => {
    setModeState(firstMode(modeKey, latest.current));
    history.current = new UndoHistory({ text: latest.current, start: 0, end: 0 });
    steps.current = null;
  }, [modeKey]);

  // A text that came from elsewhere (undo, the toolbar, a task box, another note) goes into the
  // field; then the caret goes where the last edit put it.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) {
      shown.current = null;
      return;
    }
    if (shown.current !== text) {
      el.value = text;
      shown.current = text;
    }
    const sel = pendingSel.current;
    if (sel) {
      el.setSelectionRange(sel[0], sel[1]);
      pendingSel.current = null;
    }
  });

  const setMode = (m: EditorMode) => {
    setModeState(m);
    rememberMode(modeKey, m);
  };

  const apply = useCallback(
    (edit: Edit, typing = false) => {
      history.current ??= new UndoHistory({ text: latest.current, start: 0, end: 0 });
      history.current.push(edit, typing, Date.now(), typing ? edit.end : undefined);
      if (!typing) {
        pendingSel.current = [edit.start, edit.end];
        area.current?.focus();
      }
      onChange(edit.text);
    },
    [onChange],
  );

  const current = (): Edit => {
    const el = area.current;
    return { text: latest.current, start: el?.selectionStart ?? 0, end: el?.selectionEnd ?? 0 };
  };

  const restore = (state: Edit | null | undefined) => {
    if (!state) return;
    pendingSel.current = [state.start, state.end];
    onChange(state.text);
  };

  // The text area hands over its whole text; the long page's editor the lines around the
  // selection.
  const areaSurface: TextSurface = {
    around: () => {
      const e = current();
      return { edit: e, from: 0, to: e.text.length };
    },
    replace: (_from, _to, edit) => apply(edit),
    undo: () => restore(history.current?.undo()),
    redo: () => restore(history.current?.redo()),
    focus: () => area.current?.focus(),
  };
  // In preview mode a long page has no editor: a task box then changes the stored text.
  const surface = (): TextSurface | null =>
    large ? (pageCode.current ?? areaSurface) : areaSurface;
  const surfaceRef = useRef(surface);
  surfaceRef.current = surface;

  /** Runs a text operation on the selection's lines (or the whole text). */
  const run = (op: (e: Edit) => Edit | null, whole = false): boolean => {
    const s = surface();
    if (!s) return false;
    const w = s.around(whole);
    const out = op(w.edit);
    if (out) s.replace(w.from, w.to, out);
    return out !== null;
  };

  const toggleTask = useCallback((line: number) => {
    const s = surfaceRef.current();
    if (!s) return;
    const w = s.around(true);
    s.replace(w.from, w.to, { ...w.edit, text: toggleTaskLine(w.edit.text, line) });
  }, []);
  const env = useRenderEnv(toggleTask);

  const pickLink = (what: "connection" | "note") => {
    const s = surface();
    if (!s) return;
    const before = s.around(false);
    useUiStore.getState().openDialog(
      {
        type: "notesLink",
        props: {
          what,
          exclude: noteId,
          onPick: (pick: LinkPick) =>
            s.replace(before.from, before.to, insertLink(before.edit, pick.text, pick.target)),
        },
      },
      true,
    );
  };

  const addImages = async (files: File[]) => {
    if (files.length === 0) return;
    setBusy(true);
    const refs: Array<{ name: string; id: string }> = [];
    for (const f of files) {
      try {
        const url = await imageDataUrl(f);
        const id = useNotesStore.getState().addImage(url);
        refs.push({ name: imageName(f.name, translateUi("imagem")), id });
      } catch (error) {
        toast(
          "error",
          error instanceof ImageError
            ? error.message
            : translateUi("Não foi possível ler a imagem."),
        );
      }
    }
    setBusy(false);
    if (refs.length) run((e) => insertImages(e, refs));
  };

  const onKeyDown = (e: KeyLike) => {
    const ctrl = e.ctrlKey || e.metaKey;
    const key = e.key.toLowerCase();
    const s = surface();
    if (!s) return;
    if (ctrl && key === "z" && !e.shiftKey) {
      e.preventDefault();
      return s.undo();
    }
    if (ctrl && ((key === "z" && e.shiftKey) || key === "y")) {
      e.preventDefault();
      return s.redo();
    }
    let op: ((x: Edit) => Edit | null) | null = null;
    if (ctrl && key === "b") op = (x) => wrap(x, "**", translateUi("negrito"));
    else if (ctrl && key === "i") op = (x) => wrap(x, "*", translateUi("itálico"));
    else if (ctrl && (key === "k" || (key === "l" && e.shiftKey))) {
      e.preventDefault();
      return pickLink("connection");
    } else if (e.key === "Tab") {
      e.preventDefault();
      op = (x) => indent(x, e.shiftKey);
    } else if (e.key === "Enter" && !e.shiftKey && !ctrl && !e.altKey) op = continueList;
    if (!op) return;
    const w = s.around(false);
    const out = op(w.edit);
    if (out) {
      e.preventDefault();
      s.replace(w.from, w.to, out);
    }
  };

  const onPaste = (e: { clipboardData: DataTransfer | null; preventDefault(): void }) => {
    const files = [...(e.clipboardData?.files ?? [])].filter((f) => f.type.startsWith("image/"));
    if (files.length) {
      e.preventDefault();
      void addImages(files);
    }
  };

  const tool = (title: string, icon: ReactNode, run: () => void, name: string) => (
    <button
      type="button"
      className="icon-button"
      title={title}
      aria-label={title}
      data-tool={name}
      onMouseDown={(e) => e.preventDefault()}
      onClick={run}
    >
      {icon}
    </button>
  );
  const act =
    (f: (e: Edit) => Edit, whole = false) =>
    () =>
      void run(f, whole);

  const modeButton = (m: EditorMode, label: string, icon: ReactNode) => (
    <button
      type="button"
      className={`seg${mode === m ? " active" : ""}`}
      aria-pressed={mode === m}
      data-mode={m}
      onClick={() => setMode(m)}
    >
      {icon} {label}
    </button>
  );

  return (
    <div className={`note-editor mode-${mode}${compact ? " compact" : ""}`}>
      <div className="note-editor-bar">
        <div className="segmented">
          {modeButton("view", translateUi("Visualizar"), <Eye size={14} />)}
          {modeButton("edit", translateUi("Editar"), <Pencil size={14} />)}
          {modeButton("split", translateUi("Dividido"), <Columns2 size={14} />)}
        </div>
        {mode !== "view" && (
          <div className="note-tools">
            {tool(
              translateUi("Título (clique de novo para trocar o nível)"),
              <Heading size={15} />,
              act(cycleHeading),
              "heading",
            )}
            {tool(
              translateUi("Negrito (Ctrl+B)"),
              <Bold size={15} />,
              act((e) => wrap(e, "**", translateUi("negrito"))),
              "bold",
            )}
            {tool(
              translateUi("Itálico (Ctrl+I)"),
              <Italic size={15} />,
              act((e) => wrap(e, "*", translateUi("itálico"))),
              "italic",
            )}
            {tool(
              translateUi("Código"),
              <Code size={15} />,
              act((e) => code(e, translateUi("código"))),
              "code",
            )}
            {tool(
              translateUi("Citação"),
              <Quote size={15} />,
              act((e) => togglePrefix(e, "> ")),
              "quote",
            )}
            {tool(
              translateUi("Lista"),
              <List size={15} />,
              act((e) => togglePrefix(e, "- ")),
              "list",
            )}
            {tool(
              translateUi("Lista de tarefas"),
              <ListChecks size={15} />,
              act((e) => togglePrefix(e, "- [ ] ")),
              "tasks",
            )}
            {tool(
              translateUi("Tabela"),
              <Table size={15} />,
              // It looks at how the whole text ends.
              act(
                (e) =>
                  insertTable(
                    e,
                    [translateUi("Coluna 1"), translateUi("Coluna 2")],
                    translateUi("valor"),
                  ),
                true,
              ),
              "table",
            )}
            {tool(translateUi("Linha separadora"), <Minus size={15} />, act(insertRule), "rule")}
            {tool(
              translateUi("Link para uma conexão (Ctrl+K)"),
              <Link2 size={15} />,
              () => pickLink("connection"),
              "link",
            )}
            {tool(
              translateUi("Link para outra nota"),
              <FileText size={15} />,
              () => pickLink("note"),
              "noteLink",
            )}
            {tool(
              busy ? translateUi("Inserindo imagem…") : translateUi("Imagem (ou cole com Ctrl+V)"),
              <ImagePlus size={15} />,
              () => file.current?.click(),
              "image",
            )}
            <input
              ref={file}
              type="file"
              accept="image/*"
              multiple
              hidden
              onChange={(e) => {
                const files = [...(e.target.files ?? [])];
                e.target.value = "";
                void addImages(files);
              }}
            />
          </div>
        )}
      </div>
      <div className="note-editor-body">
        {mode !== "view" && large && (
          <PageCode
            text={text}
            compact={compact}
            placeholderText={translateUi(
              "Escreva em Markdown. Use [[nome da conexão]] ou o botão de link para abrir uma conexão com um clique.",
            )}
            onText={onChange}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
            surface={pageCode}
            steps={steps}
          />
        )}
        {mode !== "view" && !large && (
          <textarea
            ref={area}
            className="note-text"
            spellCheck={false}
            placeholder={translateUi(
              "Escreva em Markdown. Use [[nome da conexão]] ou o botão de link para abrir uma conexão com um clique.",
            )}
            style={{ minHeight: compact ? 240 : 420 }}
            onChange={(e) => {
              const value = e.target.value;
              shown.current = value;
              apply(
                { text: value, start: e.target.selectionStart, end: e.target.selectionEnd },
                true,
              );
            }}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
          />
        )}
        {mode !== "edit" && (
          <div className="note-preview" style={{ minHeight: compact ? 240 : undefined }}>
            {text.trim() ? (
              <MarkdownPreview text={text} env={env} />
            ) : (
              <p className="muted">{translateUi("Nada para mostrar ainda.")}</p>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
