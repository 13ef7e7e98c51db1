import { act, useState } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import { DialogFrame } from "./DialogFrame";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let field: HTMLTextAreaElement;
beforeEach(() => {
  useLanguageStore.getState().setPref("pt");
  field = document.createElement("textarea");
  field.className = "terminal-input";
  document.body.append(field);
  ({ host, root } = mountHost());
});
afterEach(() => {
  unmountHost(host, root);
  field.remove();
});

// Dialogs shown one after another, as the page's queues show them; each takes focus.
let show: (n: number) => void = () => undefined;
function Dialogs() {
  const [n, setN] = useState(0);
  show = setN;
  if (n === 0) return null;
  return (
    <DialogFrame key={n} title={`d${n}`} onClose={() => setN(0)}>
      <input autoFocus id={`in${n}`} />
    </DialogFrame>
  );
}

describe("focus after a dialog", () => {
  it.each([
    ["one dialog", [1]],
    ["a chain of dialogs (key question, then password)", [1, 2]],
  ])("%s gives focus back to the field typed in before", (_name, chain) => {
    act(() => root.render(<Dialogs />));
    field.focus();
    for (const n of chain) {
      act(() => show(n));
      expect(document.activeElement?.id).toBe(`in${n}`);
    }
    act(() => show(0));
    expect(document.activeElement).toBe(field);
  });

  it("a dialog opened from a context menu gives focus back to the list the menu was for", () => {
    act(() => root.render(<Dialogs />));
    field.focus();
    const menu = document.createElement("div");
    menu.setAttribute("role", "menu");
    const item = document.createElement("button");
    menu.append(item);
    document.body.append(menu);
    item.focus();
    menu.remove(); // the menu closes as its item runs
    expect(document.activeElement).toBe(document.body);
    act(() => show(1));
    act(() => show(0));
    expect(document.activeElement).toBe(field);
  });

  it("leaves focus alone when it was moved elsewhere", () => {
    act(() => root.render(<Dialogs />));
    const other = document.createElement("button");
    document.body.append(other);
    field.focus();
    act(() => show(1));
    other.focus();
    act(() => show(0));
    expect(document.activeElement).toBe(other);
    other.remove();
  });
});
