import { beforeAll, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import type { HtmlEnv } from "./markdown/toHtml";
import { noteDocument } from "./printDoc";
import type { BoardNode, NoteNode } from "./types";

const env: HtmlEnv = {
  images: {},
  connectionExists: () => false,
  noteExists: () => false,
  resolveWiki: () => null,
};
const hostile = `<img src=x onerror="alert(1)">`;

describe("note document", () => {
  beforeAll(() => useLanguageStore.getState().setPref("pt"));

  it("escapes every text of a page and keeps the frame", () => {
    const page: NoteNode = {
      id: "p",
      kind: "page",
      title: hostile,
      content: `# ${hostile}\n\n[x](javascript:alert(1)) [[${hostile}]]`,
      expanded: false,
      updatedAt: 0,
      children: [],
    };
    const html = noteDocument(page, env, "pt-BR", new Date(2026, 0, 2, 3, 4));
    expect(html.startsWith('<!doctype html><html lang="pt-BR"><head><meta charset="utf-8">')).toBe(
      true,
    );
    expect(html).not.toMatch(/<img|<script|href="javascript/i);
    expect(html).toContain("<title>&lt;img src=x onerror=&quot;alert(1)&quot;&gt;</title>");
    expect(html).toContain('<div class="meta">Impresso em ');
    expect(html).toContain('<footer class="doc">Pallwyn</footer>');
  });

  it("prints every column and card of a board, colours only when they are colours", () => {
    const board: BoardNode = {
      id: "b",
      kind: "board",
      title: "Q",
      expanded: false,
      updatedAt: 0,
      children: [],
      categories: [{ id: "k", name: hostile, color: "red;background:url(http://x)" }],
      columns: [
        {
          id: "c",
          title: hostile,
          color: "#57ab5a",
          cards: [
            {
              id: "1",
              title: hostile,
              categories: ["k"],
              color: 'x"><script>',
              reminder: "2026-01-02T03:04",
            },
          ],
        },
        { id: "e", title: "Vazia", cards: [] },
      ],
    };
    const html = noteDocument(board, env, "pt-BR", new Date(0));
    expect(html).not.toMatch(/<img|<script|url\(/i);
    expect(html).toContain('<section class="col" style="border-left-color:#57ab5a"><h2>&lt;img');
    expect(html).toContain("(1)</h2>");
    expect(html).toContain('<div class="card"><strong>&lt;img');
    expect(html).toContain("Lembrete: ");
    expect(html).toContain('<h2>Vazia (0)</h2><p class="empty">Nenhum cartão.</p>');
  });
});
