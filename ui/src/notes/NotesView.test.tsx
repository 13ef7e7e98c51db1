import { EditorView } from "@codemirror/view";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newBoard } from "../boards/boardOps";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { provideShellAction } from "../shell/actions";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { normalizeWorkspace } from "../workspace/workspaceStore";
import { resetNotesStore, useNotesStore } from "./notesStore";
import { NotesView } from "./NotesView";
import { unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The editing component measures text; the test page has no layout.
Range.prototype.getClientRects ??= function () {
  return [] as unknown as DOMRectList;
};
Range.prototype.getBoundingClientRect ??= function () {
  return new DOMRect();
};

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("NotesView", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    localStorage.clear();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    resetNotesStore();
    useWorkspaceStore.setState({
      workspace: normalizeWorkspace({
        projects: [
          { id: "p", name: "P", nodes: [{ kind: "connection", id: "c1", name: "Servidor Web" }] },
        ],
      }),
    });
    const board = { ...newBoard(1), id: "b1", title: "Quadro" };
    fake.handle("notes_load", () => ({
      version: 1,
      nodes: [
        {
          id: "n1",
          kind: "page",
          title: "Runbook",
          content: "<b>raw</b>\n\n- [ ] restart [[servidor web]]\n- [x] check",
          children: [board],
        },
      ],
    }));
    fake.handle("notes_save", () => null);
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(() => {
    unmountHost(host, root);
    resetNotesStore();
    fake.uninstall();
    useUiStore.setState({ toasts: [], dialog: null });
  });

  it("renders the page as text, flips a task from the preview and opens a linked connection", async () => {
    const opened = vi.fn();
    const stop = provideShellAction("openConnection", opened);
    await act(async () => {
      root.render(<NotesView />);
      await settle();
    });
    const preview = host.querySelector(".note-preview")!;
    expect(preview.querySelector("b")).toBeNull();
    expect(preview.textContent).toContain("<b>raw</b>");

    const box = preview.querySelector<HTMLButtonElement>(".task-box")!;
    expect(box.getAttribute("aria-label")).toBe("Marcar");
    act(() => box.click());
    expect(useNotesStore.getState().doc!.nodes[0]!.content).toBe(
      "<b>raw</b>\n\n- [x] restart [[servidor web]]\n- [x] check",
    );

    const link = preview.querySelector<HTMLElement>('[data-target="connection:c1"]')!;
    expect(link.title).toBe("Abrir a conexão");
    act(() => link.click());
    expect(opened).toHaveBeenCalledWith("c1");
    stop();
  });

  it("an empty notes screen offers one button per kind of note, and it works", async () => {
    fake.handle("notes_load", () => ({ version: 1, nodes: [] }));
    await act(async () => {
      root.render(<NotesView />);
      await settle();
    });
    expect(host.textContent).toContain("Nenhuma nota ainda.");
    const named = (text: string) =>
      [...host.querySelectorAll("button")].filter((b) => b.textContent?.trim() === text);
    expect(named("Nova página")).toHaveLength(1);
    expect(named("Novo quadro Kanban")).toHaveLength(1);
    await act(async () => {
      named("Nova página")[0]?.click();
      await settle();
    });
    expect(useNotesStore.getState().doc?.nodes.map((n) => n.kind)).toEqual(["page"]);
  });

  it("shows a board with its columns when selected", async () => {
    await act(async () => {
      root.render(<NotesView />);
      await settle();
    });
    await act(async () => {
      useNotesStore.getState().select("b1");
      await settle();
    });
    const titles = [...host.querySelectorAll<HTMLInputElement>(".column-title")].map(
      (i) => i.value,
    );
    expect(titles).toEqual(["A fazer", "Em andamento", "Concluído"]);
    expect(host.querySelectorAll(".board-bar .chip")).toHaveLength(6);
  });

  it("a long page takes keys, undo, redo and the toolbar in the editing component", async () => {
    const long = "linha de log com [[servidor web]]\n".repeat(2500) + "fim";
    fake.handle("notes_load", () => ({
      version: 1,
      nodes: [{ id: "n1", kind: "page", title: "Logs", content: long, children: [] }],
    }));
    await act(async () => {
      root.render(<NotesView />);
      await settle();
    });
    await act(async () => {
      host.querySelector<HTMLButtonElement>("[data-mode=edit]")!.click();
      await settle();
    });
    expect(host.querySelector("textarea.note-text")).toBeNull();
    const view = EditorView.findFromDOM(
      host.querySelector(".note-text .cm-editor") as HTMLElement,
    )!;
    const content = () => {
      // A save writes what the editor holds first.
      useNotesStore.getState().pending();
      return useNotesStore.getState().doc!.nodes[0]!.content;
    };
    const type = (ch: string) =>
      act(() => {
        const at = view.state.selection.main.head;
        view.dispatch({
          changes: { from: at, insert: ch },
          selection: { anchor: at + ch.length },
          userEvent: "input.type",
        });
      });
    act(() => view.dispatch({ selection: { anchor: long.length } }));
    for (const ch of " novo") type(ch);
    expect(content()).toBe(long + " novo");

    const key = (init: KeyboardEventInit) =>
      act(() => {
        view.contentDOM.dispatchEvent(
          new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }),
        );
      });
    key({ key: "z", ctrlKey: true });
    expect(content()).toBe(long);
    key({ key: "z", ctrlKey: true, shiftKey: true });
    expect(content()).toBe(long + " novo");

    // Bold around the selected word, in the last line only.
    act(() => view.dispatch({ selection: { anchor: long.length - 3, head: long.length } }));
    await act(async () => {
      host.querySelector<HTMLButtonElement>("[data-tool=bold]")!.click();
      await settle();
    });
    expect(content()).toBe(long.slice(0, -3) + "**fim** novo");
    expect(view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to)).toBe(
      "fim",
    );
    key({ key: "z", ctrlKey: true });
    expect(content()).toBe(long + " novo");
  });
});
