// One HTML document of a note for PDF, print and HTML export.
import { boardToHtml } from "../boards/printBoard";
import { translateUi } from "../i18n/translate";
import { type HtmlEnv, escapeHtml, markdownToHtml } from "./markdown/toHtml";
import { type BoardNode, type NoteNode, isBoard } from "./types";

export const kPrintStyle = `
@page { size: A4; margin: 14mm; }
body { font: 10pt/1.55 "Segoe UI", "Noto Sans", "DejaVu Sans", Arial, sans-serif; color: #1b1f24; margin: 0; }
header.doc { border-bottom: 2pt solid #1b1f24; margin-bottom: 10pt; }
header.doc h1 { margin: 0 0 2pt; font-size: 18pt; }
header.doc .meta { color: #666; font-size: 8.5pt; padding-bottom: 4pt; }
footer.doc { border-top: 1px solid #ccc; margin-top: 14pt; padding-top: 4pt; color: #888; font-size: 8pt; }
h1, h2, h3, h4, h5, h6 { page-break-after: avoid; break-after: avoid; }
pre, table, img { page-break-inside: avoid; break-inside: avoid; }
pre { background: #f3f4f6; border: 1px solid #ddd; padding: 6pt 8pt; white-space: pre-wrap; font-size: 9pt; }
code { font-family: "DejaVu Sans Mono", monospace; background: #f3f4f6; padding: 0 2pt; }
pre code { background: none; padding: 0; }
table { border-collapse: collapse; margin: 6pt 0; }
th, td { border: 1px solid #999; padding: 3pt 8pt; }
th { background: #f0f0f0; }
img { max-width: 100%; max-height: 240mm; }
blockquote { border-left: 3pt solid #ccc; margin: 6pt 0; padding-left: 8pt; color: #555; }
ul.tasks { list-style: none; padding-left: 12pt; }
.box { display: inline-block; width: 8pt; height: 8pt; border: 1px solid #555; margin-right: 5pt; vertical-align: -1pt; }
.box.on { background: #555; }
li.done { text-decoration: line-through; color: #666; }
a { color: #1f6feb; text-decoration: none; }
.conn { background: #e8f0fe; border-radius: 8pt; padding: 0 5pt; color: #1f4fa8; }
.missing { color: #c62828; text-decoration: line-through; }
section.col { border: 1px solid #ddd; border-left: 4pt solid #8b949e; padding: 4pt 8pt; margin: 0 0 10pt; }
section.col h2 { font-size: 12pt; margin: 2pt 0 6pt; }
.card { border: 1px solid #ddd; border-left: 4pt solid #bbb; padding: 4pt 6pt; margin: 0 0 6pt; page-break-inside: avoid; break-inside: avoid; }
.tag { display: inline-block; color: #fff; background: #8b949e; border-radius: 6pt; padding: 0 5pt; margin: 2pt 3pt 0 0; font-size: 8pt; }
.reminder { color: #555; font-size: 8.5pt; }
p.empty { color: #888; }
`;

export function noteBody(note: NoteNode, env: HtmlEnv, locale: string): string {
  if (isBoard(note)) return boardToHtml(note as BoardNode, env, locale);
  return `<div class="md">${markdownToHtml(note.content ?? "", env)}</div>`;
}

export function noteDocument(note: NoteNode, env: HtmlEnv, locale: string, now: Date): string {
  const title = escapeHtml(note.title || translateUi("Sem título"));
  const printed = escapeHtml(
    translateUi("Impresso em {data}", { data: now.toLocaleString(locale) }),
  );
  return (
    `<!doctype html><html lang="${escapeHtml(locale)}"><head><meta charset="utf-8">` +
    `<title>${title}</title><style>${kPrintStyle}</style></head><body>` +
    `<header class="doc"><h1>${title}</h1><div class="meta">${printed}</div></header>` +
    noteBody(note, env, locale) +
    `<footer class="doc">Pallwyn</footer></body></html>`
  );
}
