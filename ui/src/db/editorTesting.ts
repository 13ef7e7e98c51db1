// Tests' hands on the query editor: its text, typing and selecting as a user would.
import { EditorView } from "@codemirror/view";
import { act } from "react";

// The DOM of the tests has no layout; the editing component measures text ranges.
Range.prototype.getClientRects ??= function () {
  return [] as unknown as DOMRectList;
};
Range.prototype.getBoundingClientRect ??= function () {
  return new DOMRect();
};

export function queryView(host: ParentNode): EditorView {
  const dom = host.querySelector<HTMLElement>(".db-editor-box .cm-editor");
  const view = dom && EditorView.findFromDOM(dom);
  if (!view) throw new Error("no query editor");
  return view;
}

export const editorText = (host: ParentNode) => queryView(host).state.doc.toString();

/** Replaces the text the way typing does. */
export function typeQuery(host: ParentNode, text: string): void {
  const view = queryView(host);
  act(() =>
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: text },
      userEvent: "input.type",
    }),
  );
}

export function selectQuery(host: ParentNode, from: number, to: number): void {
  const view = queryView(host);
  act(() => view.dispatch({ selection: { anchor: from, head: to }, userEvent: "select" }));
}
