import { EditorView } from "@codemirror/view";
import { act, createElement } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../shell/uiStore";
import { resetTabMemory, useTabStore } from "../tabs/tabStore";
import { mountHost, unmountHost } from "../testing/mount";
import { EditorPane } from "./EditorPane";

// How often the pane's toolbar and menus are drawn; each wraps the real component.
const renders = vi.hoisted(() => ({ toolbar: 0, syntax: 0 }));
vi.mock("../components/ToolbarButtons", async (importOriginal) => {
  const real = await importOriginal<typeof import("../components/ToolbarButtons")>();
  return {
    ...real,
    ToolbarButtons: (props: Parameters<typeof real.ToolbarButtons>[0]) => {
      renders.toolbar++;
      return createElement(real.ToolbarButtons, props);
    },
  };
});
vi.mock("./SyntaxSelect", async (importOriginal) => {
  const real = await importOriginal<typeof import("./SyntaxSelect")>();
  return {
    ...real,
    SyntaxSelect: (props: Parameters<typeof real.SyntaxSelect>[0]) => {
      renders.syntax++;
      return createElement(real.SyntaxSelect, props);
    },
  };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

Range.prototype.getClientRects ??= function () {
  return [] as unknown as DOMRectList;
};
Range.prototype.getBoundingClientRect ??= function () {
  return new DOMRect();
};

const tabsInitial = useTabStore.getState();
const settle = async () => {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
};

let fake: FakeBridge;
let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  fake = installFakeBridge();
  useLanguageStore.getState().setPref("pt");
  resetTabMemory();
  useTabStore.setState(tabsInitial, true);
  useUiStore.setState({ toasts: [], confirmReq: null });
  ({ host, root } = mountHost());
});
afterEach(() => {
  unmountHost(host, root);
  fake.uninstall();
});

it("a key typed into a remote file redraws the status line, not the pane", async () => {
  const text = Array.from({ length: 2000 }, (_, n) => `linha ${n}`).join("\n");
  fake.handle("remote_text_read", () => ({ text, encoding: "utf-8", eol: "lf", mtime: 100 }));
  useTabStore.setState({
    tabs: [
      {
        kind: "files",
        id: "F",
        title: "web",
        connectionId: "c",
        status: "connected",
        sessionId: "s",
      },
    ],
  });
  const id = useTabStore.getState().openEditor({
    type: "remote",
    connectionId: "c",
    host: "web",
    path: "/etc/motd",
    ownerTabId: "F",
  });
  await act(async () => root.render(createElement(EditorPane, { tabId: id })));
  await settle();
  const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
  const type = (ch: string) =>
    act(() => {
      const at = view.state.selection.main.head;
      view.dispatch({
        changes: { from: at, insert: ch },
        selection: { anchor: at + ch.length },
        userEvent: "input.type",
      });
    });
  const status = () => host.querySelector(".ed-status")?.textContent ?? "";

  type("a"); // the first key marks the tab unsaved: one redraw of the pane
  expect(useTabStore.getState().tabs.find((t) => t.id === id)?.dirty).toBe(true);
  renders.toolbar = 0;
  renders.syntax = 0;
  for (const ch of "bcdefghij") type(ch);
  await settle();
  expect(renders).toEqual({ toolbar: 0, syntax: 0 });
  expect(status()).toContain("Ln 1, Col 11");
  expect(status()).toContain("2000 linha(s)");
  type("\n");
  expect(status()).toContain("Ln 2, Col 1");
  expect(status()).toContain("2001 linha(s)");
  expect(host.querySelector(".editor-pane")?.getAttribute("data-dirty")).toBe("true");
});

it("the cursor's place sits in a box of its own width, which a key leaves alone", async () => {
  // Laid out by its text, the box would lay out the pane, and with it the whole editing area.
  const text = Array.from({ length: 90 }, (_, n) => `linha ${n}`).join("\n");
  fake.handle("remote_text_read", () => ({ text, encoding: "utf-8", eol: "lf", mtime: 100 }));
  useTabStore.setState({
    tabs: [
      {
        kind: "files",
        id: "F",
        title: "web",
        connectionId: "c",
        status: "connected",
        sessionId: "s",
      },
    ],
  });
  const id = useTabStore.getState().openEditor({
    type: "remote",
    connectionId: "c",
    host: "web",
    path: "/etc/motd",
    ownerTabId: "F",
  });
  await act(async () => root.render(createElement(EditorPane, { tabId: id })));
  await settle();
  const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
  const type = (ch: string) =>
    act(() => {
      const at = view.state.selection.main.head;
      view.dispatch({ changes: { from: at, insert: ch }, selection: { anchor: at + ch.length } });
    });
  const box = () => host.querySelector<HTMLElement>(".ed-status .ed-cursor");
  const chars = () => parseFloat(box()?.style.width ?? "");
  expect(box()?.textContent).toContain("Ln 1, Col 1");
  const first = chars();
  expect(first).toBeGreaterThanOrEqual(box()!.textContent!.length);
  // Column 10 and 100 lines: one digit more each, and the box stays as it is.
  for (const ch of "abcdefghi") type(ch);
  for (let n = 0; n < 10; n++) type("\n");
  expect(box()?.textContent).toContain("100 linha(s)");
  expect(chars()).toBe(first);
  // A much longer place widens it to fit, and it does not narrow again.
  type("x".repeat(12345));
  expect(box()?.textContent).toContain("Col 12346");
  const wide = chars();
  expect(wide).toBeGreaterThan(first);
  expect(wide).toBeGreaterThanOrEqual(box()!.textContent!.length);
  act(() => view.dispatch({ selection: { anchor: 0 } }));
  expect(box()?.textContent).toContain("Ln 1, Col 1");
  expect(chars()).toBe(wide);
});
