// Kanban boards: their stored form, the rules that keep it consistent and the pure operations
// the board screen stores through the notes store.
import { translateUi } from "../i18n/translate";
import { newId } from "../notes/ids";
import type { ArchivedCard, BoardNode, Card, Category, Column, NoteNode } from "../notes/types";

export const kDayMs = 86_400_000;

export const kPalette: ReadonlyArray<{ color: string; name: string }> = [
  { color: "#e5534b", name: "Vermelho" },
  { color: "#f0883e", name: "Laranja" },
  { color: "#d4a72c", name: "Amarelo" },
  { color: "#57ab5a", name: "Verde" },
  { color: "#2fb5a8", name: "Turquesa" },
  { color: "#4c9be8", name: "Azul" },
  { color: "#6e7ff3", name: "Índigo" },
  { color: "#a371f7", name: "Roxo" },
  { color: "#e275ad", name: "Rosa" },
  { color: "#8b949e", name: "Cinza" },
];

/** Palette names as shown in menus (translated when shown). */
export const paletteName = (i: number) =>
  [
    translateUi("Vermelho"),
    translateUi("Laranja"),
    translateUi("Amarelo"),
    translateUi("Verde"),
    translateUi("Turquesa"),
    translateUi("Azul"),
    translateUi("Índigo"),
    translateUi("Roxo"),
    translateUi("Rosa"),
    translateUi("Cinza"),
  ][i] ?? "";

const paletteAt = (n: number) => kPalette[n % kPalette.length]!.color;

export function nextCategoryColor(categories: readonly Category[]): string {
  const used = new Set(categories.map((c) => c.color.toLowerCase()));
  const free = kPalette.find((p) => !used.has(p.color));
  return free ? free.color : paletteAt(categories.length);
}

export const nextColumnColor = (columns: readonly Column[]) => paletteAt(columns.length);

export function newBoard(now: number): BoardNode {
  const categories: Category[] = [];
  for (const name of ["Urgente", "Bug", "Melhoria", "Documentação", "Infraestrutura", "Rede"]) {
    categories.push({ id: newId(), name: translateUi(name), color: nextCategoryColor(categories) });
  }
  return {
    id: newId(),
    kind: "board",
    title: translateUi("Novo quadro"),
    columns: [
      { id: newId(), title: translateUi("A fazer"), color: "#8b949e", cards: [] },
      { id: newId(), title: translateUi("Em andamento"), color: "#d4a72c", cards: [] },
      { id: newId(), title: translateUi("Concluído"), color: "#57ab5a", done: true, cards: [] },
    ],
    categories,
    expanded: false,
    updatedAt: now,
    children: [],
  };
}

/** Cards entering a done column get "doneAt"; cards elsewhere lose it. Same array when unchanged. */
export function applyDoneTime(columns: Column[], now: number): Column[] {
  let changed = false;
  const next = columns.map((col) => {
    let colChanged = false;
    const cards = col.cards.map((card) => {
      if (col.done && card.doneAt === undefined) {
        colChanged = true;
        return { ...card, doneAt: now };
      }
      if (!col.done && card.doneAt !== undefined) {
        colChanged = true;
        const { doneAt: _drop, ...rest } = card;
        return rest as Card;
      }
      return card;
    });
    if (!colChanged) return col;
    changed = true;
    return { ...col, cards };
  });
  return changed ? next : columns;
}

type BoardPatch = Partial<BoardNode>;

const withColumns = (columns: Column[], now: number): BoardPatch => ({
  columns: applyDoneTime(columns, now),
});

export function addColumn(board: BoardNode, now: number): BoardPatch {
  const col: Column = {
    id: newId(),
    title: translateUi("Nova coluna"),
    cards: [],
    color: nextColumnColor(board.columns),
  };
  return withColumns([...board.columns, col], now);
}

export function addCard(
  board: BoardNode,
  columnId: string,
  title: string,
  now: number,
): BoardPatch | null {
  const t = title.trim();
  if (!t) return null;
  return withColumns(
    board.columns.map((c) =>
      c.id === columnId ? { ...c, cards: [...c.cards, { id: newId(), title: t }] } : c,
    ),
    now,
  );
}

export function findCard(board: BoardNode, cardId: string): { card: Card; column: Column } | null {
  for (const column of board.columns) {
    const card = column.cards.find((c) => c.id === cardId);
    if (card) return { card, column };
  }
  return null;
}

export function moveCard(
  board: BoardNode,
  cardId: string,
  columnId: string,
  beforeId: string | null,
  now: number,
): BoardPatch | null {
  const found = findCard(board, cardId);
  if (!found || !board.columns.some((c) => c.id === columnId)) return null;
  const columns = board.columns.map((c) => ({
    ...c,
    cards: c.cards.filter((x) => x.id !== cardId),
  }));
  const target = columns.find((c) => c.id === columnId)!;
  const at = beforeId ? target.cards.findIndex((x) => x.id === beforeId) : -1;
  if (at >= 0) target.cards.splice(at, 0, found.card);
  else target.cards.push(found.card);
  return withColumns(columns, now);
}

export function patchCard(
  board: BoardNode,
  cardId: string,
  fields: Partial<Card>,
  now: number,
): BoardPatch {
  const merge = (card: Card): Card => {
    const next: Card = { ...card, ...fields };
    if ("reminder" in fields) next.reminded = false;
    for (const k of Object.keys(fields)) if (next[k] === undefined) delete next[k];
    return next;
  };
  return withColumns(
    board.columns.map((c) =>
      c.cards.some((x) => x.id === cardId)
        ? { ...c, cards: c.cards.map((x) => (x.id === cardId ? merge(x) : x)) }
        : c,
    ),
    now,
  );
}

export function deleteCard(board: BoardNode, cardId: string, now: number): BoardPatch {
  return withColumns(
    board.columns.map((c) => ({ ...c, cards: c.cards.filter((x) => x.id !== cardId) })),
    now,
  );
}

export function patchColumn(
  board: BoardNode,
  columnId: string,
  fields: Partial<Column>,
  now: number,
) {
  return withColumns(
    board.columns.map((c) => {
      if (c.id !== columnId) return c;
      const next: Column = { ...c, ...fields };
      if (next.color === undefined) delete next.color;
      if (!next.done) delete next.done;
      return next;
    }),
    now,
  );
}

export function deleteColumn(board: BoardNode, columnId: string, now: number): BoardPatch {
  return withColumns(
    board.columns.filter((c) => c.id !== columnId),
    now,
  );
}

/** Puts the column where the target stands, that is before it. */
export function moveColumn(board: BoardNode, columnId: string, targetId: string, now: number) {
  if (columnId === targetId) return null;
  const col = board.columns.find((c) => c.id === columnId);
  if (!col) return null;
  const rest = board.columns.filter((c) => c.id !== columnId);
  const at = rest.findIndex((c) => c.id === targetId);
  if (at < 0) return null;
  rest.splice(at, 0, col);
  return withColumns(rest, now);
}

export function shiftColumn(board: BoardNode, columnId: string, by: -1 | 1, now: number) {
  const i = board.columns.findIndex((c) => c.id === columnId);
  const j = i + by;
  if (i < 0 || j < 0 || j >= board.columns.length) return null;
  const columns = [...board.columns];
  [columns[i], columns[j]] = [columns[j]!, columns[i]!];
  return withColumns(columns, now);
}

const kTaskLine = /^\s*(?:[-*+]|\d+\.) \[( |x|X)\]/;

/** [checked, total] over the description's task lines. */
export function countTasks(description: string | undefined): [number, number] {
  let checked = 0;
  let total = 0;
  for (const line of (description ?? "").split(/\r\n?|\n/)) {
    const m = kTaskLine.exec(line);
    if (!m) continue;
    total++;
    if (m[1] !== " ") checked++;
  }
  return [checked, total];
}

export function addCategory(board: BoardNode, name: string): BoardPatch {
  return {
    categories: [
      ...board.categories,
      { id: newId(), name, color: nextCategoryColor(board.categories) },
    ],
  };
}

export function deleteCategory(board: BoardNode, categoryId: string, now: number): BoardPatch {
  const strip = (card: Card): Card => {
    if (!card.categories?.includes(categoryId)) return card;
    const rest = card.categories.filter((c) => c !== categoryId);
    const next: Card = { ...card, categories: rest };
    if (rest.length === 0) delete next.categories;
    return next;
  };
  return {
    categories: board.categories.filter((c) => c.id !== categoryId),
    columns: board.columns.map((col) => ({ ...col, cards: col.cards.map(strip) })),
    updatedAt: now,
  };
}

export function archiveCards(
  board: BoardNode,
  ids: readonly string[],
  now: number,
): BoardPatch | null {
  const wanted = new Set(ids);
  const moved: ArchivedCard[] = [];
  const columns = board.columns.map((col) => {
    if (!col.cards.some((c) => wanted.has(c.id))) return col;
    const keep: Card[] = [];
    for (const card of col.cards) {
      if (wanted.has(card.id)) {
        moved.push({ ...card, archivedAt: now, fromColumn: col.id, fromColumnTitle: col.title });
      } else keep.push(card);
    }
    return { ...col, cards: keep };
  });
  if (moved.length === 0) return null;
  return {
    ...withColumns(columns, now),
    archive: [...moved.reverse(), ...(board.archive ?? [])],
    updatedAt: now,
  };
}

export function restoreCard(board: BoardNode, archivedId: string, now: number): BoardPatch | null {
  const entry = board.archive?.find((a) => a.id === archivedId);
  if (!entry || board.columns.length === 0) return null;
  const { archivedAt: _a, fromColumn, fromColumnTitle: _t, doneAt: _d, ...card } = entry;
  const target = board.columns.find((c) => c.id === fromColumn) ?? board.columns[0]!;
  const archive = board.archive!.filter((a) => a.id !== archivedId);
  return {
    ...withColumns(
      board.columns.map((c) =>
        c.id === target.id ? { ...c, cards: [...c.cards, card as Card] } : c,
      ),
      now,
    ),
    archive: archive.length ? archive : undefined,
  };
}

export function dropArchived(board: BoardNode, archivedId: string): BoardPatch {
  const archive = (board.archive ?? []).filter((a) => a.id !== archivedId);
  return { archive: archive.length ? archive : undefined };
}

/** Cards in done columns that stood there for "autoArchiveDays" days or more. */
export function autoArchiveDue(board: BoardNode, now: number): string[] {
  const days = board.autoArchiveDays;
  if (!days || days <= 0) return [];
  const out: string[] = [];
  for (const col of board.columns) {
    if (!col.done) continue;
    for (const card of col.cards) {
      if (typeof card.doneAt === "number" && card.doneAt + days * kDayMs <= now) out.push(card.id);
    }
  }
  return out;
}

/** A reminder text "YYYY-MM-DDTHH:MM" as local time in milliseconds, or null. */
export function reminderTime(reminder: string | undefined): number | null {
  if (!reminder) return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(reminder);
  if (!m) return null;
  const [y, mo, d, h, mi] = m.slice(1).map(Number) as [number, number, number, number, number];
  const t = new Date(y, mo - 1, d, h, mi).getTime();
  return Number.isNaN(t) ? null : t;
}

export interface DueReminder {
  board: BoardNode;
  card: Card;
}

/** Every due reminder on any board of the tree, outside done columns. */
export function remindersDue(nodes: readonly NoteNode[], now: number, skipNotified: boolean) {
  const out: DueReminder[] = [];
  const walk = (list: readonly NoteNode[]) => {
    for (const n of list) {
      if (n.kind === "board" && Array.isArray(n.columns)) {
        for (const col of n.columns) {
          if (col.done) continue;
          for (const card of col.cards) {
            const t = reminderTime(card.reminder);
            if (t === null || t > now) continue;
            if (skipNotified && card.reminded) continue;
            out.push({ board: n as BoardNode, card });
          }
        }
      }
      walk(n.children);
    }
  };
  walk(nodes);
  return out;
}

// ---- normalisation on load ---------------------------------------------------------------

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The board members of a loaded note, completed and cleaned, older "labels" migrated. */
export function normalizeBoard(raw: Record<string, unknown>, now: number): Partial<BoardNode> {
  const categories: Category[] = (Array.isArray(raw.categories) ? raw.categories : [])
    .filter((c): c is Record<string, unknown> => isRecord(c) && typeof c.id === "string")
    .map((c) => ({
      id: c.id as string,
      name: text(c.name),
      color: typeof c.color === "string" ? c.color : "#e5534b",
    }));

  const labelToId = (label: string): string => {
    const found = categories.find((c) => c.name.toLowerCase() === label.toLowerCase());
    if (found) return found.id;
    const made = { id: newId(), name: label, color: nextCategoryColor(categories) };
    categories.push(made);
    return made.id;
  };

  const columns: Column[] = (Array.isArray(raw.columns) ? raw.columns : [])
    .filter(isRecord)
    .map((c) => {
      const col: Column = { id: text(c.id), title: text(c.title), cards: [] };
      if (typeof c.color === "string") col.color = c.color;
      if (c.done) col.done = true;
      col.cards = (Array.isArray(c.cards) ? c.cards : [])
        .filter((k): k is Record<string, unknown> => isRecord(k) && typeof k.id === "string")
        .map((k) => {
          const card = { ...k, title: text(k.title) } as Card;
          if ("labels" in k) {
            const ids = Array.isArray(card.categories)
              ? card.categories.filter((x): x is string => typeof x === "string")
              : [];
            if (Array.isArray(k.labels)) {
              for (const label of k.labels) {
                if (typeof label !== "string") continue;
                const id = labelToId(label);
                if (!ids.includes(id)) ids.push(id);
              }
            }
            delete card.labels;
            if (ids.length) card.categories = ids;
            else delete card.categories;
          }
          return card;
        });
      return col;
    });

  const last = columns[columns.length - 1];
  if (last && !columns.some((c) => c.done) && /conclu|done|finaliz/i.test(last.title)) {
    last.done = true;
  }

  const archive: ArchivedCard[] = (Array.isArray(raw.archive) ? raw.archive : [])
    .filter((a): a is Record<string, unknown> => isRecord(a) && typeof a.id === "string")
    .map((a) => ({
      ...a,
      id: a.id as string,
      title: text(a.title),
      fromColumn: text(a.fromColumn),
      fromColumnTitle: text(a.fromColumnTitle),
      archivedAt: typeof a.archivedAt === "number" ? a.archivedAt : 0,
    }));

  const out: Partial<BoardNode> = { columns: applyDoneTime(columns, now), categories };
  if (archive.length) out.archive = archive;
  const days = typeof raw.autoArchiveDays === "number" ? Math.floor(raw.autoArchiveDays) : 0;
  if (days > 0) out.autoArchiveDays = days;
  return out;
}
