// The card dialog, the board's archive and its categories.
import { Trash2 } from "lucide-react";
import { useCallback, useState } from "react";
import { CloseButton } from "../components/DialogActions";
import { locale } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { NoteEditor } from "../notes/NoteEditor";
import { useNotesStore } from "../notes/notesStore";
import { findNote } from "../notes/tree";
import type { BoardNode } from "../notes/types";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import {
  addCategory,
  archiveCards,
  deleteCard,
  deleteCategory,
  dropArchived,
  findCard,
  kPalette,
  nextCategoryColor,
  paletteName,
  patchCard,
  restoreCard,
} from "./boardOps";
import { patchBoard } from "./BoardView";

function useBoard(boardId: unknown): BoardNode | null {
  return useNotesStore((s) => {
    const n = typeof boardId === "string" && s.doc ? findNote(s.doc.nodes, boardId) : null;
    return n && n.kind === "board" ? (n as BoardNode) : null;
  });
}

const pad = (n: number) => String(n).padStart(2, "0");
/** A Date as the local "YYYY-MM-DDTHH:MM" of a reminder. */
export function toReminder(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function atNine(daysFromToday: number): Date {
  const d = new Date();
  d.setDate(d.getDate() + daysFromToday);
  d.setHours(9, 0, 0, 0);
  return d;
}

function PaletteRow(props: {
  value?: string;
  onPick(color: string | undefined): void;
  withNone?: boolean;
}) {
  return (
    <div className="palette-row">
      {kPalette.map((p, i) => (
        <button
          key={p.color}
          type="button"
          className={`color-dot big${props.value === p.color ? " on" : ""}`}
          style={{ background: p.color }}
          title={paletteName(i)}
          aria-label={paletteName(i)}
          onClick={() => props.onPick(p.color)}
        />
      ))}
      {props.withNone !== false && (
        <button type="button" className="link" onClick={() => props.onPick(undefined)}>
          {translateUi("Sem cor")}
        </button>
      )}
    </div>
  );
}

export function CardDialog({ props, active, close }: DialogComponentProps) {
  const board = useBoard(props.boardId);
  const cardId = String(props.cardId ?? "");
  const found = board ? findCard(board, cardId) : null;
  const openDialog = useUiStore((s) => s.openDialog);
  const boardId = board?.id ?? "";
  const onDescription = useCallback(
    (description: string) =>
      patchBoard(boardId, (b, now) => patchCard(b, cardId, { description }, now)),
    [boardId, cardId],
  );
  if (!board || !found) return null;
  const { card } = found;
  const set = (fields: Parameters<typeof patchCard>[2]) =>
    patchBoard(board.id, (b, now) => patchCard(b, card.id, fields, now));

  return (
    <DialogFrame
      title={translateUi("Cartão")}
      onClose={close}
      active={active}
      width={760}
      id="board-card-dialog"
      footer={
        <>
          <button
            type="button"
            className="danger"
            onClick={() => {
              patchBoard(board.id, (b, now) => deleteCard(b, card.id, now));
              close();
            }}
          >
            {translateUi("Apagar o cartão")}
          </button>
          <button
            type="button"
            onClick={() => {
              patchBoard(board.id, (b, now) => archiveCards(b, [card.id], now));
              close();
            }}
          >
            {translateUi("Arquivar")}
          </button>
          <span className="spacer" />
          <CloseButton onClose={close} />
        </>
      }
    >
      <input
        className="field card-title-field"
        autoFocus={card.title === ""}
        value={card.title}
        placeholder={translateUi("Título")}
        onChange={(e) => set({ title: e.target.value })}
      />
      <label className="form-label">{translateUi("Cor do cartão")}</label>
      <PaletteRow value={card.color} onPick={(color) => set({ color })} />
      <label className="form-label">{translateUi("Lembrete")}</label>
      <div className="row-buttons">
        <input
          type="datetime-local"
          className={`field reminder-field${card.reminder ? "" : " empty"}`}
          aria-label={translateUi("Lembrete")}
          value={card.reminder ?? ""}
          onChange={(e) => set({ reminder: e.target.value || undefined })}
        />
        <button
          type="button"
          onClick={() => set({ reminder: toReminder(new Date(Date.now() + 3_600_000)) })}
        >
          {translateUi("Em 1 hora")}
        </button>
        <button type="button" onClick={() => set({ reminder: toReminder(atNine(1)) })}>
          {translateUi("Amanhã 9h")}
        </button>
        <button type="button" onClick={() => set({ reminder: toReminder(atNine(7)) })}>
          {translateUi("Em 1 semana")}
        </button>
        {card.reminder && (
          <button type="button" onClick={() => set({ reminder: undefined })}>
            {translateUi("Tirar")}
          </button>
        )}
      </div>
      <label className="form-label">{translateUi("Categorias")}</label>
      <div className="row-buttons">
        {board.categories.map((c) => {
          const on = card.categories?.includes(c.id) ?? false;
          return (
            <button
              key={c.id}
              type="button"
              className={`chip${on ? " active" : " off"}`}
              style={on ? { background: c.color } : { borderColor: c.color }}
              aria-pressed={on}
              onClick={() => {
                const next = on
                  ? (card.categories ?? []).filter((x) => x !== c.id)
                  : [...(card.categories ?? []), c.id];
                set({ categories: next.length ? next : undefined });
              }}
            >
              {c.name}
            </button>
          );
        })}
        <button
          type="button"
          className="link"
          onClick={() =>
            openDialog({ type: "boardCategories", props: { boardId: board.id } }, true)
          }
        >
          {board.categories.length ? translateUi("Gerenciar") : translateUi("Criar categorias")}
        </button>
      </div>
      <NoteEditor
        modeKey={`card:${card.id}`}
        text={card.description ?? ""}
        onChange={onDescription}
        noteId={board.id}
        compact
      />
    </DialogFrame>
  );
}

const kAutoDays = [1, 3, 7, 14, 30, 90];

export function ArchiveDialog({ props, active, close }: DialogComponentProps) {
  const board = useBoard(props.boardId);
  const lang = useLanguageStore((s) => s.lang);
  if (!board) return null;
  const hasDone = board.columns.some((c) => c.done);
  const doneIds = board.columns.filter((c) => c.done).flatMap((c) => c.cards.map((k) => k.id));
  const archive = board.archive ?? [];
  return (
    <DialogFrame
      title={translateUi("Arquivo do quadro")}
      onClose={close}
      active={active}
      width={620}
      height={460}
      id="board-archive-dialog"
      footer={<CloseButton onClose={close} />}
    >
      {!hasDone && (
        <p className="warning">
          {translateUi(
            'Nenhuma coluna está marcada como de concluídos. Use o ⋯ da coluna → "Marcar como coluna de concluídos".',
          )}
        </p>
      )}
      <div className="row-buttons">
        <button
          type="button"
          disabled={doneIds.length === 0}
          onClick={() => patchBoard(board.id, (b, now) => archiveCards(b, doneIds, now))}
        >
          {translateUi("Arquivar os concluídos agora")} ({doneIds.length})
        </button>
      </div>
      <label className="form-label">
        {translateUi("Arquivar sozinho os cartões concluídos")}
        <select
          className="field"
          value={board.autoArchiveDays ?? 0}
          onChange={(e) => {
            const days = Number(e.target.value);
            useNotesStore
              .getState()
              .patch(board.id, { autoArchiveDays: days > 0 ? days : undefined });
          }}
        >
          <option value={0}>{translateUi("Nunca")}</option>
          {kAutoDays.map((d) => (
            <option key={d} value={d}>
              {translateUi("Depois de {n} dia(s) na coluna de concluídos", { n: d })}
            </option>
          ))}
        </select>
      </label>
      <h4>{translateUi("Arquivados ({n})", { n: archive.length })}</h4>
      {archive.length === 0 ? (
        <p className="muted">{translateUi("Nada arquivado.")}</p>
      ) : (
        <div className="archive-list">
          {archive.map((a) => (
            <div key={a.id} className="archive-row">
              <div className="archive-text">
                <div>{a.title || translateUi("Sem título")}</div>
                <div className="muted">
                  {translateUi("de ")}
                  {`"${a.fromColumnTitle}"`}
                  {translateUi(" · arquivado em {data}", {
                    data: new Date(a.archivedAt).toLocaleDateString(locale(lang)),
                  })}
                </div>
              </div>
              <button
                type="button"
                disabled={board.columns.length === 0}
                onClick={() => patchBoard(board.id, (b, now) => restoreCard(b, a.id, now))}
              >
                {translateUi("Restaurar")}
              </button>
              <button
                type="button"
                className="icon-button danger"
                title={translateUi("Apagar de vez")}
                aria-label={translateUi("Apagar de vez")}
                onClick={() => patchBoard(board.id, (b) => dropArchived(b, a.id))}
              >
                <Trash2 size={14} />
              </button>
            </div>
          ))}
        </div>
      )}
    </DialogFrame>
  );
}

export function CategoriesDialog({ props, active, close }: DialogComponentProps) {
  const board = useBoard(props.boardId);
  const [name, setName] = useState("");
  const [picking, setPicking] = useState<string | null>(null);
  if (!board) return null;
  const add = () => {
    const n = name.trim();
    if (!n) return;
    patchBoard(board.id, (b) => addCategory(b, n));
    setName("");
  };
  const setCat = (id: string, fields: { name?: string; color?: string }) =>
    patchBoard(board.id, (b) => ({
      categories: b.categories.map((c) => (c.id === id ? { ...c, ...fields } : c)),
    }));
  return (
    <DialogFrame
      title={translateUi("Categorias do quadro")}
      onClose={close}
      active={active}
      width={520}
      id="board-categories-dialog"
      footer={<CloseButton onClose={close} />}
    >
      <p className="muted">
        {translateUi(
          "Cada categoria ganha uma cor diferente ao ser criada; clique na bolinha para trocar. Marque as categorias de um cartão ao abri-lo.",
        )}
      </p>
      {board.categories.length === 0 && (
        <p className="muted">{translateUi("Nenhuma categoria ainda.")}</p>
      )}
      {board.categories.map((c) => (
        <div key={c.id} className="category-row">
          <button
            type="button"
            className="color-dot big"
            style={{ background: c.color }}
            title={translateUi("Trocar a cor")}
            aria-label={translateUi("Trocar a cor")}
            onClick={() => setPicking(picking === c.id ? null : c.id)}
          />
          <input
            className="field"
            value={c.name}
            onChange={(e) => setCat(c.id, { name: e.target.value })}
          />
          <button
            type="button"
            className="icon-button danger"
            title={translateUi("Apagar a categoria")}
            aria-label={translateUi("Apagar a categoria")}
            onClick={() => patchBoard(board.id, (b, now) => deleteCategory(b, c.id, now))}
          >
            <Trash2 size={14} />
          </button>
          {picking === c.id && (
            <PaletteRow
              value={c.color}
              withNone={false}
              onPick={(color) => {
                if (color) setCat(c.id, { color });
                setPicking(null);
              }}
            />
          )}
        </div>
      ))}
      <div className="category-row">
        <span
          className="color-dot big"
          style={{ background: nextCategoryColor(board.categories) }}
          title={translateUi("Cor automática da próxima categoria")}
        />
        <input
          className="field"
          value={name}
          placeholder={translateUi("Nova categoria (Enter adiciona)")}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && add()}
        />
        <button type="button" disabled={!name.trim()} onClick={add}>
          {translateUi("Adicionar")}
        </button>
      </div>
    </DialogFrame>
  );
}
