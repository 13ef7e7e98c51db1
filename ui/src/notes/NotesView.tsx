// The notes tab: the tree of pages and boards on the left, the selected note on the right.
import {
  ChevronDown,
  ChevronRight,
  Code2,
  FilePlus,
  FileText,
  LayoutGrid,
  Printer,
  FileDown,
  Plus,
} from "lucide-react";
import { type MouseEvent, useCallback, useEffect, useMemo, useState } from "react";
import { BoardView } from "../boards/BoardView";
import { locale } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { useCommandsAvailable } from "../ipc/availableStore";
import { kMissingCommandText } from "../ipc/invoke";
import { type MenuItem, useUiStore } from "../shell/uiStore";
import { mayStartDrag, rowPlace, startDragGesture } from "./dragGesture";
import { exportHtml, exportPdf, printNote } from "./exportNote";
import { NoteEditor } from "./NoteEditor";
import { useNotesStore } from "./notesStore";
import { type DropPlace, filterNotes, findNote, isWithin } from "./tree";
import { type BoardNode, type NoteNode, isBoard } from "./types";
import "./notes.css";

type DropMark = { id: string | null; place: DropPlace } | null;

const untitled = (n: NoteNode) => n.title || translateUi("Sem título");

// What Date.toLocaleString shows, with one formatter per language: making one for every call
// costs the engine milliseconds, on every key typed into a note.
const kStamp: Intl.DateTimeFormatOptions = {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
};
const stampFormats = new Map<string, Intl.DateTimeFormat>();
function stamp(t: number, loc: string): string {
  let f = stampFormats.get(loc);
  if (!f) stampFormats.set(loc, (f = new Intl.DateTimeFormat(loc, kStamp)));
  return f.format(t);
}

function noteMenu(note: NoteNode): MenuItem[] {
  const s = useNotesStore.getState();
  const ui = useUiStore.getState();
  return [
    { label: translateUi("Nova subpágina"), action: () => void s.addPage(note.id) },
    { label: translateUi("Novo subquadro"), action: () => void s.addBoard(note.id) },
    { separator: true },
    {
      label: translateUi("Renomear…"),
      action: () =>
        void ui
          .prompt({
            title: translateUi("Renomear"),
            message: translateUi("Novo nome"),
            initial: note.title,
          })
          .then((a) => {
            const name = a?.value.trim();
            if (name) useNotesStore.getState().patch(note.id, { title: name });
          }),
    },
    { label: translateUi("Subir"), action: () => s.shift(note.id, -1) },
    { label: translateUi("Descer"), action: () => s.shift(note.id, 1) },
    { label: translateUi("Mover para a raiz"), action: () => s.move(note.id, null) },
    { separator: true },
    { label: translateUi("Apagar…"), danger: true, action: () => void askDelete(note) },
  ];
}

export async function askDelete(note: NoteNode): Promise<void> {
  let message = `"${untitled(note)}"${translateUi(" será apagado.")}`;
  if (note.children.length) {
    message += translateUi(" Isto apaga também as {n} subpágina(s) dentro dela.", {
      n: note.children.length,
    });
  }
  const ok = await useUiStore.getState().confirm({
    title: translateUi("Apagar"),
    message,
    confirmLabel: translateUi("Apagar"),
    danger: true,
    focusCancel: true,
  });
  if (ok) useNotesStore.getState().remove(note.id);
}

function TreeRows(props: {
  nodes: NoteNode[];
  depth: number;
  selectedId: string | null;
  mark: DropMark;
  searching: boolean;
  onDragStart(e: MouseEvent, n: NoteNode): void;
}) {
  const { select, toggle, addPage } = useNotesStore.getState();
  const openMenu = useUiStore((s) => s.openMenu);
  return (
    <>
      {props.nodes.map((n) => {
        const open = n.expanded && n.children.length > 0;
        const mark = props.mark?.id === n.id ? props.mark.place : undefined;
        return (
          <div key={n.id} className="note-branch">
            <div
              className={`note-row${n.id === props.selectedId ? " selected" : ""}${mark ? ` drop-${mark}` : ""}`}
              data-note-row={n.id}
              style={{ paddingLeft: props.depth * 12 + 6 }}
              onClick={() => select(n.id)}
              onContextMenu={(e) => {
                e.preventDefault();
                select(n.id);
                openMenu(e.clientX, e.clientY, noteMenu(n));
              }}
              onMouseDown={(e) => {
                if (mayStartDrag(e.target)) props.onDragStart(e, n);
              }}
            >
              {n.children.length > 0 ? (
                <button
                  type="button"
                  className="twisty"
                  title={open ? translateUi("Recolher") : translateUi("Expandir")}
                  aria-label={open ? translateUi("Recolher") : translateUi("Expandir")}
                  onClick={(e) => {
                    e.stopPropagation();
                    if (!props.searching) toggle(n.id);
                  }}
                >
                  {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                </button>
              ) : (
                <span className="twisty" />
              )}
              {isBoard(n) ? <LayoutGrid size={14} /> : <FileText size={14} />}
              <span className="note-title">{untitled(n)}</span>
              <button
                type="button"
                className="icon-button row-add"
                title={translateUi("Nova subpágina")}
                aria-label={translateUi("Nova subpágina")}
                onClick={(e) => {
                  e.stopPropagation();
                  addPage(n.id);
                }}
              >
                <Plus size={13} />
              </button>
            </div>
            {open && <TreeRows {...props} nodes={n.children} depth={props.depth + 1} />}
          </div>
        );
      })}
    </>
  );
}

function SidePanel() {
  const doc = useNotesStore((s) => s.doc);
  const selectedId = useNotesStore((s) => s.selectedId);
  const [query, setQuery] = useState("");
  const [mark, setMark] = useState<DropMark>(null);
  const nodes = useMemo(() => filterNotes(doc?.nodes ?? [], query), [doc, query]);
  const s = useNotesStore.getState();

  const targetAt = useCallback((dragged: NoteNode, x: number, y: number): DropMark => {
    const el = document.elementFromPoint(x, y) as HTMLElement | null;
    const row = el?.closest<HTMLElement>("[data-note-row]");
    if (row) {
      const id = row.dataset.noteRow!;
      if (isWithin(dragged, id)) return null;
      const r = row.getBoundingClientRect();
      return { id, place: rowPlace(y, r.top, r.height) };
    }
    return el?.closest("[data-notes-panel]") ? { id: null, place: "inside" } : null;
  }, []);

  const onDragStart = (e: MouseEvent, n: NoteNode) =>
    startDragGesture(e, {
      ghostText: untitled(n),
      over: (x, y) => setMark(targetAt(n, x, y)),
      cancel: () => setMark(null),
      drop: (x, y) => {
        setMark(null);
        const t = targetAt(n, x, y);
        if (!t) return;
        const store = useNotesStore.getState();
        if (t.id === null) store.move(n.id, null);
        else store.moveTo(n.id, t.id, t.place);
      },
    });

  return (
    <aside className="notes-side" data-notes-panel>
      <div className="notes-side-buttons">
        <button type="button" id="notes-new-page" onClick={() => s.addPage(null)}>
          <FilePlus size={14} /> {translateUi("Nova página")}
        </button>
        <button type="button" id="notes-new-board" onClick={() => s.addBoard(null)}>
          <LayoutGrid size={14} /> {translateUi("Novo quadro Kanban")}
        </button>
      </div>
      <input
        className="field"
        placeholder={translateUi("Buscar nas notas…")}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <div className={`notes-tree${mark?.id === null ? " drop-root" : ""}`}>
        {(doc?.nodes.length ?? 0) === 0 ? (
          <div className="notes-empty">
            <p className="muted">
              {translateUi(
                "Nenhuma nota ainda. Crie uma página para documentar procedimentos ou um quadro Kanban para acompanhar tarefas.",
              )}
            </p>
          </div>
        ) : nodes.length === 0 ? (
          <p className="muted">{translateUi("Nada encontrado.")}</p>
        ) : (
          <TreeRows
            nodes={nodes}
            depth={0}
            selectedId={selectedId}
            mark={mark}
            searching={query.trim() !== ""}
            onDragStart={onDragStart}
          />
        )}
      </div>
    </aside>
  );
}

function NoteMain({ note }: { note: NoteNode }) {
  const lang = useLanguageStore((s) => s.lang);
  const patch = useNotesStore((s) => s.patch);
  const select = useNotesStore((s) => s.select);
  const canSaveText = useCommandsAvailable("save_text_file");
  const onText = useCallback((content: string) => patch(note.id, { content }), [patch, note.id]);
  return (
    <div className="note-main" data-note-id={note.id}>
      <div className="note-head">
        <input
          className="note-title-field"
          id="note-title"
          value={note.title}
          placeholder={
            isBoard(note) ? translateUi("Nome do quadro") : translateUi("Título da página")
          }
          onChange={(e) => patch(note.id, { title: e.target.value })}
        />
        {note.updatedAt > 0 && (
          <span className="muted note-date">
            {translateUi("Alterado em {data}", {
              data: stamp(note.updatedAt, locale(lang)),
            })}
          </span>
        )}
        <div className="note-actions">
          <button
            type="button"
            title={translateUi("Salva a nota como PDF (A4), sem precisar de impressora")}
            onClick={() => void exportPdf(note)}
          >
            <FileDown size={14} /> {translateUi("Exportar PDF")}
          </button>
          <button
            type="button"
            title={translateUi(
              "Abre o diálogo de impressão do sistema (precisa de uma impressora)",
            )}
            onClick={() => printNote(note)}
          >
            <Printer size={14} /> {translateUi("Imprimir")}
          </button>
          <button
            type="button"
            className="icon-button"
            title={
              canSaveText
                ? translateUi("Exportar como página HTML (abre em qualquer navegador)")
                : translateUi(kMissingCommandText)
            }
            aria-label={translateUi("Exportar como página HTML (abre em qualquer navegador)")}
            disabled={!canSaveText}
            onClick={() => void exportHtml(note)}
          >
            <Code2 size={14} />
          </button>
        </div>
      </div>
      {isBoard(note) ? (
        <BoardView board={note as BoardNode} />
      ) : (
        <>
          <NoteEditor
            modeKey={note.id}
            noteId={note.id}
            text={note.content ?? ""}
            onChange={onText}
          />
          {note.children.length > 0 && (
            <div className="subpages">
              <h4>{translateUi("Subpáginas")}</h4>
              {note.children.map((c) => (
                <button key={c.id} type="button" className="link" onClick={() => select(c.id)}>
                  {isBoard(c) ? <LayoutGrid size={13} /> : <FileText size={13} />} {untitled(c)}
                </button>
              ))}
            </div>
          )}
        </>
      )}
    </div>
  );
}

// The side panel's buttons make notes: the welcome only says what they are for.
function Welcome() {
  return (
    <div className="notes-welcome">
      <h2>{translateUi("Notas e quadros")}</h2>
      <p className="muted">
        {translateUi(
          "Documente procedimentos em Markdown, com links que abrem as conexões do Pallwyn, e acompanhe tarefas em quadros Kanban.",
        )}
      </p>
    </div>
  );
}

/** The whole notes tab. Loading is idempotent; the document is saved when the tab goes. */
export function NotesView() {
  useLanguageStore((s) => s.lang);
  const doc = useNotesStore((s) => s.doc);
  const error = useNotesStore((s) => s.error);
  const selectedId = useNotesStore((s) => s.selectedId);

  useEffect(() => {
    void useNotesStore.getState().load();
    return () => {
      const s = useNotesStore.getState();
      if (s.pending()) void s.flush();
    };
  }, []);

  // The browser's own menu only over editable places.
  const onContextMenu = (e: MouseEvent) => {
    const t = e.target as HTMLElement;
    if (!t.closest("input, textarea, [contenteditable=''], [contenteditable='true']"))
      e.preventDefault();
  };

  if (error) {
    return (
      <div className="notes-view full-message" id="notes-error">
        <h2>{translateUi("Não foi possível abrir as notas")}</h2>
        <p>{error}</p>
        <p className="muted">
          {translateUi(
            "O arquivo notes.json não foi alterado. Uma cópia da versão anterior fica em notes.json.bak, na pasta de dados do app.",
          )}
        </p>
      </div>
    );
  }
  if (!doc) {
    return <div className="notes-view full-message">{translateUi("Carregando…")}</div>;
  }
  const note = selectedId ? findNote(doc.nodes, selectedId) : null;
  return (
    <div className="notes-view" id="notes-view" onContextMenu={onContextMenu}>
      <SidePanel />
      <section className="notes-main">
        {note ? <NoteMain key={note.id} note={note} /> : <Welcome />}
      </section>
    </div>
  );
}
