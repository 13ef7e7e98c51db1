// The board's part of the printed note: columns as sections, cards as boxes.
import { translateUi } from "../i18n/translate";
import { type HtmlEnv, escapeHtml, markdownToHtml } from "../notes/markdown/toHtml";
import type { BoardNode } from "../notes/types";
import { reminderTime } from "./boardOps";

const colorStyle = (c: string | undefined) =>
  c && /^#[0-9a-fA-F]{3,8}$/.test(c) ? ` style="border-left-color:${c}"` : "";

export function boardToHtml(board: BoardNode, env: HtmlEnv, locale: string): string {
  const catById = new Map(board.categories.map((c) => [c.id, c]));
  return board.columns
    .map((col) => {
      const cards = col.cards.map((card) => {
        const tags = (card.categories ?? [])
          .map((id) => catById.get(id))
          .filter((c) => c !== undefined)
          .map((c) => {
            const bg = /^#[0-9a-fA-F]{3,8}$/.test(c.color) ? ` style="background:${c.color}"` : "";
            return `<span class="tag"${bg}>${escapeHtml(c.name)}</span>`;
          })
          .join("");
        const t = reminderTime(card.reminder);
        const reminder =
          t !== null
            ? `<div class="reminder">${escapeHtml(translateUi("Lembrete: "))}${escapeHtml(
                new Date(t).toLocaleString(locale),
              )}</div>`
            : "";
        const desc = card.description?.trim()
          ? `<div class="md">${markdownToHtml(card.description, env)}</div>`
          : "";
        return `<div class="card"${colorStyle(card.color)}><strong>${escapeHtml(
          card.title || translateUi("Sem título"),
        )}</strong>${tags ? `<div class="tags">${tags}</div>` : ""}${reminder}${desc}</div>`;
      });
      const body = cards.length
        ? cards.join("")
        : `<p class="empty">${escapeHtml(translateUi("Nenhum cartão."))}</p>`;
      return `<section class="col"${colorStyle(col.color)}><h2>${escapeHtml(
        col.title || translateUi("Sem título"),
      )} (${col.cards.length})</h2>${body}</section>`;
    })
    .join("");
}
