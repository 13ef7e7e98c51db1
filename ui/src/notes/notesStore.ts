// The notes document in memory: loaded once per page life, saved 600 ms after the last change
// of a burst (and at once when asked), with the minute-by-minute reminder check of the boards.
import { create } from "zustand";
import { archiveCards, autoArchiveDue, newBoard, remindersDue } from "../boards/boardOps";
import { translateUi } from "../i18n/translate";
import { notesLoad, notesSave } from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { toast } from "../shell/uiStore";
import { setShellCounts } from "../shell/slots";
import { newId, newImageId } from "./ids";
import {
  appendNote,
  dropUnusedImages,
  findNote,
  isWithin,
  mapNote,
  moveNote,
  moveNoteTo,
  normalizeNotes,
  removeNote,
  shiftNote,
  type DropPlace,
} from "./tree";
import type { BoardNode, NoteNode, NotesDoc } from "./types";

export const kSaveDelayMs = 600;
export const kReminderEveryMs = 60_000;

export interface NotesState {
  doc: NotesDoc | null;
  selectedId: string | null;
  error: string | null;
  loading: boolean;
  /** Due card reminders, notified or not. */
  due: number;

  load(): Promise<void>;
  select(id: string | null): void;
  mutate(change: (nodes: NoteNode[]) => NoteNode[]): void;
  /** Saves now; resolves when the save (and any before it) reached the back end. */
  flush(): Promise<void>;
  /** Whether a change waits for its save. */
  pending(): boolean;
  /** Resolves when every save started so far was answered. */
  whenSaved(): Promise<void>;
  addImage(dataUrl: string): string;
  addPage(parentId: string | null): string | null;
  addBoard(parentId: string | null): string | null;
  patch(id: string, fields: Partial<NoteNode>): void;
  remove(id: string): void;
  move(id: string, parentId: string | null): void;
  moveTo(id: string, targetId: string, place: DropPlace): void;
  shift(id: string, by: -1 | 1): void;
  toggle(id: string): void;
  checkReminders(now?: number): void;
}

// One save timer and one reminder timer for the life of the page.
let saveTimer: ReturnType<typeof setTimeout> | null = null;
let reminderTimer: ReturnType<typeof setInterval> | null = null;
let saveChain: Promise<void> = Promise.resolve();
// Editors that hand their text to the store a moment after the typing (a long page's text is
// not rebuilt on every key): each writes what it holds before anything is saved.
const drafts = new Set<() => boolean>();

/** Registers an editor's "write what you hold" (true when it held something); returns the undo. */
export function holdDraft(write: () => boolean): () => void {
  drafts.add(write);
  return () => drafts.delete(write);
}

function writeDrafts(): void {
  for (const write of [...drafts]) write();
}

export const useNotesStore = create<NotesState>()((set, get) => {
  const startTimer = () => {
    if (saveTimer !== null) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => void get().flush(), kSaveDelayMs);
  };

  const setNodes = (change: (nodes: NoteNode[]) => NoteNode[]) => get().mutate(change);

  const addNote = (parentId: string | null, node: NoteNode) => {
    if (!get().doc) return null;
    setNodes((nodes) => appendNote(nodes, parentId, node));
    set({ selectedId: node.id });
    return node.id;
  };

  return {
    doc: null,
    selectedId: null,
    error: null,
    loading: false,
    due: 0,

    async load() {
      if (get().doc || get().loading) return;
      set({ loading: true });
      try {
        const doc = dropUnusedImages(normalizeNotes(await notesLoad(), Date.now()));
        set({ doc, error: null, loading: false, selectedId: doc.nodes[0]?.id ?? null });
      } catch (error) {
        set({ error: errorText(error), loading: false });
        return;
      }
      get().checkReminders();
      reminderTimer ??= setInterval(() => get().checkReminders(), kReminderEveryMs);
    },

    select: (id) => set({ selectedId: id }),

    mutate(change) {
      const doc = get().doc;
      if (!doc) return;
      const nodes = change(doc.nodes);
      if (nodes === doc.nodes) return;
      set({ doc: { ...doc, nodes } });
      startTimer();
    },

    flush() {
      writeDrafts();
      if (saveTimer !== null) clearTimeout(saveTimer);
      saveTimer = null;
      const doc = get().doc;
      if (!doc) return saveChain;
      saveChain = saveChain.then(async () => {
        try {
          await notesSave(doc);
        } catch (error) {
          toast(
            "error",
            translateUi("Não foi possível salvar as notas: {erro}", { erro: errorText(error) }),
          );
        }
      });
      return saveChain;
    },

    pending: () => {
      writeDrafts();
      return saveTimer !== null;
    },
    whenSaved: () => saveChain,

    addImage(dataUrl) {
      const id = newImageId();
      const doc = get().doc;
      if (!doc) return id;
      set({ doc: { ...doc, images: { ...(doc.images ?? {}), [id]: dataUrl } } });
      startTimer();
      return id;
    },

    addPage: (parentId) =>
      addNote(parentId, {
        id: newId(),
        kind: "page",
        title: translateUi("Nova página"),
        content: "",
        expanded: false,
        updatedAt: Date.now(),
        children: [],
      }),

    addBoard: (parentId) => addNote(parentId, newBoard(Date.now())),

    patch: (id, fields) =>
      setNodes((nodes) => mapNote(nodes, id, (n) => ({ ...n, ...fields, updatedAt: Date.now() }))),

    remove(id) {
      const doc = get().doc;
      if (!doc) return;
      const node = findNote(doc.nodes, id);
      if (!node) return;
      const selected = get().selectedId;
      setNodes((nodes) => removeNote(nodes, id));
      if (selected && isWithin(node, selected)) set({ selectedId: null });
    },

    move: (id, parentId) => setNodes((nodes) => moveNote(nodes, id, parentId)),
    moveTo: (id, targetId, place) => setNodes((nodes) => moveNoteTo(nodes, id, targetId, place)),
    shift: (id, by) => setNodes((nodes) => shiftNote(nodes, id, by)),
    toggle: (id) =>
      setNodes((nodes) => mapNote(nodes, id, (n) => ({ ...n, expanded: !n.expanded }))),

    checkReminders(now = Date.now()) {
      const doc = get().doc;
      if (!doc) return;
      const fresh = remindersDue(doc.nodes, now, true);
      const archiving: Array<{ board: BoardNode; ids: string[] }> = [];
      const walk = (list: readonly NoteNode[]) => {
        for (const n of list) {
          if (n.kind === "board" && n.columns) {
            const ids = autoArchiveDue(n as BoardNode, now);
            if (ids.length) archiving.push({ board: n as BoardNode, ids });
          }
          walk(n.children);
        }
      };
      walk(doc.nodes);

      if (fresh.length || archiving.length) {
        const notified = new Set(fresh.map((r) => r.card.id));
        get().mutate((nodes) => {
          let out = nodes;
          for (const { board, ids } of archiving) {
            out = mapNote(out, board.id, (b) => ({
              ...b,
              ...(archiveCards(b as BoardNode, ids, now) ?? {}),
            }));
          }
          const mark = (list: NoteNode[]): NoteNode[] =>
            list.map((n) => {
              const children = mark(n.children);
              if (n.kind !== "board" || !n.columns)
                return children === n.children ? n : { ...n, children };
              const columns = n.columns.map((c) =>
                c.cards.some((k) => notified.has(k.id))
                  ? {
                      ...c,
                      cards: c.cards.map((k) =>
                        notified.has(k.id) ? { ...k, reminded: true } : k,
                      ),
                    }
                  : c,
              );
              return { ...n, columns, children };
            });
          return notified.size ? mark(out) : out;
        });
        for (const { board, card } of fresh) {
          toast(
            "info",
            translateUi("Lembrete: {cartao} (quadro {quadro})", {
              cartao: card.title || translateUi("Sem título"),
              quadro: board.title || translateUi("Sem título"),
            }),
          );
        }
        if (fresh.length) void shell.requestAttention().catch(() => undefined);
      }
      const due = remindersDue(get().doc?.nodes ?? [], now, false).length;
      set({ due });
      setShellCounts({ overdueReminders: due });
    },
  };
});

/**
 * Saves what waits for its timer; the window closes once the save is answered. Nothing
 * waiting means no write, so the backup keeps the generation before the last real change.
 */
export async function flushNotesOnClose(): Promise<boolean> {
  const s = useNotesStore.getState();
  await (s.pending() ? s.flush() : s.whenSaved());
  return true;
}

/** For tests: forgets the document and stops the timers. */
export function resetNotesStore(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  if (reminderTimer !== null) clearInterval(reminderTimer);
  saveTimer = null;
  reminderTimer = null;
  saveChain = Promise.resolve();
  drafts.clear();
  useNotesStore.setState({ doc: null, selectedId: null, error: null, loading: false, due: 0 });
}

export const notes = () => useNotesStore.getState();
