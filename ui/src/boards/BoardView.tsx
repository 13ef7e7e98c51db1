// The board screen: columns of cards with categories, drag and drop, menus and the toolbar.
import {
  AlarmClock,
  Archive,
  Check,
  CheckSquare,
  GripVertical,
  MoreHorizontal,
  Plus,
  Tags,
  AlignLeft,
} from "lucide-react";
import { type MouseEvent, memo, useCallback, useEffect, useRef, useState } from "react";
import { translateUi } from "../i18n/translate";
import { mayStartDrag, startDragGesture } from "../notes/dragGesture";
import { useNotesStore } from "../notes/notesStore";
import { findNote } from "../notes/tree";
import type { BoardNode, Card, Column } from "../notes/types";
import { type MenuItem, useUiStore } from "../shell/uiStore";
import {
  addCard,
  addColumn,
  archiveCards,
  autoArchiveDue,
  countTasks,
  deleteCard,
  deleteColumn,
  kPalette,
  moveCard,
  moveColumn,
  paletteName,
  patchCard,
  patchColumn,
  reminderTime,
  shiftColumn,
} from "./boardOps";

type Patch = Partial<BoardNode> | null;

/** Stores a board change through the notes store. */
export function patchBoard(boardId: string, make: (b: BoardNode, now: number) => Patch): void {
  const s = useNotesStore.getState();
  const board = s.doc ? findNote(s.doc.nodes, boardId) : null;
  if (!board || board.kind !== "board") return;
  const patch = make(board as BoardNode, Date.now());
  if (patch) s.patch(boardId, patch);
}

export function paletteItems(
  onPick: (color: string | undefined) => void,
  withNone = true,
): MenuItem[] {
  const items: MenuItem[] = kPalette.map((p, i) => ({
    label: paletteName(i),
    icon: <span className="color-dot" style={{ background: p.color }} />,
    action: () => onPick(p.color),
  }));
  if (withNone) items.push({ label: translateUi("Sem cor"), action: () => onPick(undefined) });
  return items;
}

const pad = (n: number) => String(n).padStart(2, "0");
export function shortReminder(t: number): string {
  const d = new Date(t);
  return `${pad(d.getDate())}/${pad(d.getMonth() + 1)} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

type CardDrop = { column: string; before: string | null } | null;

// A card is drawn again only when something it shows changed: a key typed in a column's title
// must not redraw the board's thousands of cards.
const CardView = memo(function CardView(props: {
  boardId: string;
  categories: BoardNode["categories"];
  columnId: string;
  columnDone: boolean;
  card: Card;
  marked: boolean;
  onDragStart(e: MouseEvent, card: Card): void;
}) {
  const { boardId, columnId, columnDone, card } = props;
  const [checked, total] = countTasks(card.description);
  const t = reminderTime(card.reminder);
  const overdue = t !== null && t <= Date.now() && !columnDone;
  const cats = (card.categories ?? [])
    .map((id) => props.categories.find((c) => c.id === id))
    .filter((c) => c !== undefined);
  const hasDesc = (card.description ?? "").trim() !== "";
  const open = () =>
    useUiStore.getState().openDialog({ type: "boardCard", props: { boardId, cardId: card.id } });

  const menu = (): MenuItem[] => {
    const s = useNotesStore.getState();
    const found = s.doc ? findNote(s.doc.nodes, boardId) : null;
    const columns = found?.kind === "board" ? ((found as BoardNode).columns ?? []) : [];
    const others = columns.filter((c) => c.id !== columnId);
    return [
      { label: translateUi("Abrir"), action: open },
      {
        label: translateUi("Mover para"),
        disabled: columns.length < 2,
        submenu: others.map((c) => ({
          label: c.title || translateUi("Sem título"),
          icon: <span className="color-dot" style={{ background: c.color ?? "transparent" }} />,
          action: () => patchBoard(boardId, (b, now) => moveCard(b, card.id, c.id, null, now)),
        })),
      },
      {
        label: translateUi("Cor do cartão"),
        submenu: paletteItems((color) =>
          patchBoard(boardId, (b, now) => patchCard(b, card.id, { color }, now)),
        ),
      },
      { separator: true },
      {
        label: translateUi("Arquivar"),
        action: () => patchBoard(boardId, (b, now) => archiveCards(b, [card.id], now)),
      },
      {
        label: translateUi("Apagar o cartão"),
        danger: true,
        action: () => patchBoard(boardId, (b, now) => deleteCard(b, card.id, now)),
      },
    ];
  };

  return (
    <>
      {props.marked && <div className="card-drop-mark" />}
      <div
        className={`board-card${columnDone ? " finished" : ""}`}
        data-card-id={card.id}
        style={card.color ? { borderLeftColor: card.color } : undefined}
        onClick={open}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          useUiStore.getState().openMenu(e.clientX, e.clientY, menu());
        }}
        onMouseDown={(e) => {
          if (mayStartDrag(e.target)) props.onDragStart(e, card);
        }}
      >
        {cats.length > 0 && (
          <div className="card-cats">
            {cats.map((c) => (
              <span key={c.id} className="chip" style={{ background: c.color }}>
                {c.name}
              </span>
            ))}
          </div>
        )}
        <div className="card-title">{card.title || translateUi("Sem título")}</div>
        {(hasDesc || total > 0 || t !== null) && (
          <div className="card-meta">
            {hasDesc && <AlignLeft size={12} aria-hidden />}
            {total > 0 && (
              <span className={checked === total ? "all-done" : undefined}>
                <CheckSquare size={12} aria-hidden /> {checked}/{total}
              </span>
            )}
            {t !== null && (
              <span
                className={overdue ? "overdue" : undefined}
                title={overdue ? translateUi("Lembrete vencido") : translateUi("Lembrete")}
              >
                <AlarmClock size={12} aria-hidden /> {shortReminder(t)}
              </span>
            )}
          </div>
        )}
      </div>
    </>
  );
});

// A column's cards, drawn again only when they, the filter or the drop mark change: a column's
// title is typed into without redrawing its cards.
const ColumnCards = memo(function ColumnCards(props: {
  boardId: string;
  categories: BoardNode["categories"];
  columnId: string;
  columnDone: boolean;
  cards: Card[];
  filter: string | null;
  /** Where a dragged card would land in this column: before a card, at the end (null), or not here. */
  dropBefore: string | null | undefined;
  onDragStart(e: MouseEvent, card: Card): void;
}) {
  const { filter } = props;
  const cards = props.cards.filter((c) => filter === null || (c.categories ?? []).includes(filter));
  return (
    <div className="column-cards">
      {cards.map((card) => (
        <CardView
          key={card.id}
          boardId={props.boardId}
          categories={props.categories}
          columnId={props.columnId}
          columnDone={props.columnDone}
          card={card}
          marked={props.dropBefore === card.id}
          onDragStart={props.onDragStart}
        />
      ))}
      {props.dropBefore === null && <div className="card-drop-mark" />}
    </div>
  );
});

function AddCardField({ board, column }: { board: BoardNode; column: Column }) {
  const [open, setOpen] = useState(false);
  const [title, setTitle] = useState("");
  const add = () => {
    if (title.trim()) patchBoard(board.id, (b, now) => addCard(b, column.id, title, now));
    setTitle("");
  };
  if (!open) {
    return (
      <button type="button" className="add-card" onClick={() => setOpen(true)}>
        <Plus size={13} /> {translateUi("Adicionar cartão")}
      </button>
    );
  }
  return (
    <input
      className="field add-card-field"
      autoFocus
      value={title}
      placeholder={translateUi("Título do cartão (Enter adiciona, Esc fecha)")}
      onChange={(e) => setTitle(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") add();
        else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          setTitle("");
          setOpen(false);
        }
      }}
      onBlur={() => {
        add();
        setOpen(false);
      }}
    />
  );
}

function columnMenu(board: BoardNode, column: Column, index: number): MenuItem[] {
  const ui = useUiStore.getState();
  return [
    {
      label: translateUi("Cor da coluna"),
      submenu: paletteItems((color) =>
        patchBoard(board.id, (b, now) => patchColumn(b, column.id, { color }, now)),
      ),
    },
    {
      label: column.done
        ? translateUi("Esta coluna é de concluídos (clique para desligar)")
        : translateUi("Marcar como coluna de concluídos"),
      checked: column.done === true,
      action: () =>
        patchBoard(board.id, (b, now) => patchColumn(b, column.id, { done: !column.done }, now)),
    },
    {
      label: translateUi("Arquivar os cartões desta coluna"),
      disabled: column.cards.length === 0,
      action: () =>
        patchBoard(board.id, (b, now) =>
          archiveCards(
            b,
            column.cards.map((c) => c.id),
            now,
          ),
        ),
    },
    { separator: true },
    {
      label: translateUi("Mover para a esquerda"),
      disabled: index === 0,
      action: () => patchBoard(board.id, (b, now) => shiftColumn(b, column.id, -1, now)),
    },
    {
      label: translateUi("Mover para a direita"),
      disabled: index === board.columns.length - 1,
      action: () => patchBoard(board.id, (b, now) => shiftColumn(b, column.id, 1, now)),
    },
    { separator: true },
    {
      label: translateUi("Apagar a coluna"),
      danger: true,
      action: () => {
        const go = () => patchBoard(board.id, (b, now) => deleteColumn(b, column.id, now));
        if (column.cards.length === 0) return go();
        void ui
          .confirm({
            title: translateUi("Apagar a coluna"),
            message: translateUi("A coluna {nome} e seus {n} cartão(ões) serão apagados.", {
              nome: `"${column.title}"`,
              n: column.cards.length,
            }),
            confirmLabel: translateUi("Apagar"),
            danger: true,
            focusCancel: true,
          })
          .then((ok) => ok && go());
      },
    },
  ];
}

export function BoardView({ board }: { board: BoardNode }) {
  const [filter, setFilter] = useState<string | null>(null);
  const [cardDrop, setCardDrop] = useState<CardDrop>(null);
  const [colDrop, setColDrop] = useState<string | null>(null);
  const openDialog = useUiStore((s) => s.openDialog);
  const openMenu = useUiStore((s) => s.openMenu);

  // Done cards that waited long enough go to the archive as soon as the board shows them.
  useEffect(() => {
    if (autoArchiveDue(board, Date.now()).length) {
      patchBoard(board.id, (b, now) => archiveCards(b, autoArchiveDue(b, now), now));
    }
  }, [board.id, board.columns, board.autoArchiveDays]);

  const shown = (c: Card) => filter === null || (c.categories ?? []).includes(filter);

  const cardTarget = (x: number, y: number): CardDrop => {
    const el = document.elementFromPoint(x, y) as HTMLElement | null;
    const colEl = el?.closest<HTMLElement>("[data-column-id]");
    if (!colEl) return null;
    const colId = colEl.dataset.columnId!;
    const cardEl = el?.closest<HTMLElement>("[data-card-id]");
    if (!cardEl) return { column: colId, before: null };
    const r = cardEl.getBoundingClientRect();
    if (y < r.top + r.height / 2) return { column: colId, before: cardEl.dataset.cardId! };
    const col = board.columns.find((c) => c.id === colId);
    const list = (col?.cards ?? []).filter(shown);
    const at = list.findIndex((c) => c.id === cardEl.dataset.cardId);
    return { column: colId, before: list[at + 1]?.id ?? null };
  };

  const onCardDrag = (e: MouseEvent, card: Card) =>
    startDragGesture(e, {
      ghostText: card.title || translateUi("Sem título"),
      over: (x, y) => setCardDrop(cardTarget(x, y)),
      cancel: () => setCardDrop(null),
      drop: (x, y) => {
        setCardDrop(null);
        const t = cardTarget(x, y);
        if (t && t.before !== card.id) {
          patchBoard(board.id, (b, now) => moveCard(b, card.id, t.column, t.before, now));
        }
      },
    });

  const colTarget = (x: number, y: number) =>
    (document.elementFromPoint(x, y) as HTMLElement | null)?.closest<HTMLElement>(
      "[data-column-id]",
    )?.dataset.columnId ?? null;

  // One function for every card's drag, whatever the board's state when it was made.
  const cardDrag = useRef(onCardDrag);
  cardDrag.current = onCardDrag;
  const onCardDragStart = useCallback((e: MouseEvent, c: Card) => cardDrag.current(e, c), []);

  const onColumnDrag = (e: MouseEvent, column: Column) =>
    startDragGesture(e, {
      ghostText: column.title || translateUi("Sem título"),
      over: (x, y) => setColDrop(colTarget(x, y)),
      cancel: () => setColDrop(null),
      drop: (x, y) => {
        setColDrop(null);
        const t = colTarget(x, y);
        if (t) patchBoard(board.id, (b, now) => moveColumn(b, column.id, t, now));
      },
    });

  const archived = board.archive?.length ?? 0;
  const newColumn = () => patchBoard(board.id, (b, now) => addColumn(b, now));

  return (
    <div className="board" data-board-id={board.id}>
      <div className="board-bar">
        <button type="button" onClick={newColumn}>
          <Plus size={14} /> {translateUi("Nova coluna")}
        </button>
        <button
          type="button"
          onClick={() => openDialog({ type: "boardCategories", props: { boardId: board.id } })}
        >
          <Tags size={14} /> {translateUi("Categorias")}
        </button>
        <button
          type="button"
          title={translateUi("Arquivar concluídos, arquivamento automático e cartões arquivados")}
          onClick={() => openDialog({ type: "boardArchive", props: { boardId: board.id } })}
        >
          <Archive size={14} /> {translateUi("Arquivo")}
          {archived > 0 && ` (${archived})`}
        </button>
        {board.categories.map((c) => (
          <button
            key={c.id}
            type="button"
            className={`chip${filter === c.id ? " active" : ""}`}
            style={{ background: c.color }}
            title={
              filter === c.id
                ? translateUi("Mostrar todos os cartões")
                : translateUi("Mostrar só os cartões desta categoria")
            }
            onClick={() => setFilter(filter === c.id ? null : c.id)}
          >
            {c.name}
          </button>
        ))}
      </div>
      <div className="board-columns">
        {board.columns.map((col, index) => {
          const target = cardDrop?.column === col.id ? cardDrop : null;
          return (
            <div
              key={col.id}
              className={`board-column${target ? " drop-target" : ""}${colDrop === col.id ? " col-drop" : ""}`}
              data-column-id={col.id}
              style={col.color ? { borderTopColor: col.color } : undefined}
            >
              <div className="column-head">
                <span
                  className="grip"
                  title={translateUi("Arraste a alça para mudar a coluna de lugar")}
                  onMouseDown={(e) => {
                    e.stopPropagation();
                    onColumnDrag(e, col);
                  }}
                >
                  <GripVertical size={14} />
                </span>
                <input
                  className="column-title"
                  title={col.title}
                  value={col.title}
                  onChange={(e) =>
                    patchBoard(board.id, (b, now) =>
                      patchColumn(b, col.id, { title: e.target.value }, now),
                    )
                  }
                />
                {col.done && (
                  <span className="done-mark" title={translateUi("Coluna de concluídos")}>
                    <Check size={13} />
                  </span>
                )}
                <span className="count">{col.cards.length}</span>
                <button
                  type="button"
                  className="icon-button"
                  title={translateUi("Opções da coluna")}
                  aria-label={translateUi("Opções da coluna")}
                  onClick={(e) => {
                    const r = e.currentTarget.getBoundingClientRect();
                    openMenu(r.left, r.bottom, columnMenu(board, col, index));
                  }}
                >
                  <MoreHorizontal size={14} />
                </button>
              </div>
              <ColumnCards
                boardId={board.id}
                categories={board.categories}
                columnId={col.id}
                columnDone={col.done === true}
                cards={col.cards}
                filter={filter}
                dropBefore={target ? target.before : undefined}
                onDragStart={onCardDragStart}
              />
              <AddCardField board={board} column={col} />
            </div>
          );
        })}
        <button type="button" className="add-column" onClick={newColumn}>
          <Plus size={14} /> {translateUi("Nova coluna")}
        </button>
      </div>
    </div>
  );
}
