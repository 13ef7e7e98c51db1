// Parsed Markdown → static markup for printing and HTML export. Every text the user wrote is
// escaped; attribute values are escaped too and only checked image data URLs become sources.
import { translateUi } from "../../i18n/translate";
import { type WikiTarget, classifyTarget } from "../links";
import { type Block, type Inline, parseMarkdown } from "./parse";
import { imageSource } from "./render";

export interface HtmlEnv {
  images: Readonly<Record<string, string>>;
  connectionExists(id: string): boolean;
  /** The stored connection's protocol, for its link's icon. */
  connectionProtocol?(id: string): string | undefined;
  noteExists(id: string): boolean;
  resolveWiki(name: string): WikiTarget;
}

export function escapeHtml(s: string): string {
  return s
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

function link(target: ReturnType<typeof classifyTarget> | WikiTarget, inner: string, env: HtmlEnv) {
  if (!target) return `<span class="missing">${inner}</span>`;
  if (target.kind === "none") return inner;
  if (target.kind === "external") return `<a href="${escapeHtml(target.url)}">${inner}</a>`;
  const live =
    target.kind === "connection" ? env.connectionExists(target.id) : env.noteExists(target.id);
  if (!live) return `<span class="missing">${inner}</span>`;
  return target.kind === "connection"
    ? `<span class="conn">${inner}</span>`
    : `<span class="note-link">${inner}</span>`;
}

function inlines(nodes: readonly Inline[], env: HtmlEnv): string {
  let out = "";
  for (const n of nodes) {
    switch (n.t) {
      case "text":
        out += escapeHtml(n.v);
        break;
      case "br":
        out += "<br>";
        break;
      case "code":
        out += `<code>${escapeHtml(n.v)}</code>`;
        break;
      case "strong":
        out += `<strong>${inlines(n.children, env)}</strong>`;
        break;
      case "em":
        out += `<em>${inlines(n.children, env)}</em>`;
        break;
      case "del":
        out += `<del>${inlines(n.children, env)}</del>`;
        break;
      case "auto":
        out += link({ kind: "external", url: n.url }, escapeHtml(n.url), env);
        break;
      case "link":
        out += link(classifyTarget(n.target), inlines(n.children, env), env);
        break;
      case "wiki":
        out += link(env.resolveWiki(n.name), escapeHtml(n.name), env);
        break;
      case "img": {
        const src = imageSource(n.target, env.images);
        out += src
          ? `<img src="${escapeHtml(src)}" alt="${escapeHtml(n.alt)}">`
          : escapeHtml((n.alt || translateUi("imagem")) + translateUi(" (imagem não encontrada)"));
        break;
      }
    }
  }
  return out;
}

const alignAttr = (a: string | null | undefined) => (a ? ` style="text-align:${a}"` : "");

export function blocksToHtml(list: readonly Block[], env: HtmlEnv): string {
  let out = "";
  for (const b of list) {
    switch (b.t) {
      case "code":
        out += `<pre><code>${escapeHtml(b.text)}</code></pre>`;
        break;
      case "heading":
        out += `<h${b.level}>${inlines(b.children, env)}</h${b.level}>`;
        break;
      case "rule":
        out += "<hr>";
        break;
      case "quote":
        out += `<blockquote>${blocksToHtml(b.blocks, env)}</blockquote>`;
        break;
      case "para":
        out += `<p>${inlines(b.children, env)}</p>`;
        break;
      case "table": {
        const head = b.head.map((c, j) => `<th${alignAttr(b.align[j])}>${inlines(c, env)}</th>`);
        const rows = b.rows.map(
          (row) =>
            `<tr>${b.head
              .map((_, j) => `<td${alignAttr(b.align[j])}>${inlines(row[j] ?? [], env)}</td>`)
              .join("")}</tr>`,
        );
        out += `<table><thead><tr>${head.join("")}</tr></thead><tbody>${rows.join("")}</tbody></table>`;
        break;
      }
      case "list": {
        const tag = b.ordered ? "ol" : "ul";
        const start = b.ordered && b.start !== 1 ? ` start="${b.start}"` : "";
        const items = b.items.map((it) => {
          const body = inlines(it.text, env) + blocksToHtml(it.children, env);
          if (it.checked === null) return `<li>${body}</li>`;
          const box = `<span class="box${it.checked ? " on" : ""}"></span>`;
          return `<li class="task${it.checked ? " done" : ""}">${box}${body}</li>`;
        });
        out += `<${tag}${start}${b.task ? ' class="tasks"' : ""}>${items.join("")}</${tag}>`;
        break;
      }
    }
  }
  return out;
}

export function markdownToHtml(text: string, env: HtmlEnv): string {
  return blocksToHtml(parseMarkdown(text), env);
}
