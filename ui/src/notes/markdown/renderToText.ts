// Server-side rendering of a note to markup, for measuring and checking the renderer outside
// a page. The page itself never uses it.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { Markdown, type RenderEnv } from "./render";

export function renderMarkdownMarkup(text: string, env: RenderEnv): string {
  return renderToStaticMarkup(createElement(Markdown, { text, env }));
}

export function renderPlainMarkup(text: string): string {
  return renderToStaticMarkup(createElement("pre", null, text));
}
