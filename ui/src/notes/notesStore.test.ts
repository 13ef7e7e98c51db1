import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { createCloseFlow } from "../shell/closeGuard";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { flushNotesOnClose, kSaveDelayMs, resetNotesStore, useNotesStore } from "./notesStore";
import type { NotesDoc } from "./types";

const page = (id: string, content = "", children: unknown[] = []) => ({
  id,
  kind: "page",
  title: id,
  content,
  expanded: false,
  updatedAt: 1,
  children,
});

describe("notesStore", () => {
  let fake: FakeBridge;
  let file: unknown;
  let saves: NotesDoc[];

  beforeEach(() => {
    vi.useFakeTimers();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    file = { version: 1, nodes: [page("a"), page("b")] };
    saves = [];
    fake.handle("notes_load", () => structuredClone(file));
    fake.handle("notes_save", (args) => {
      saves.push(structuredClone(args.notes) as NotesDoc);
      return null;
    });
    resetNotesStore();
  });
  afterEach(() => {
    resetNotesStore();
    fake.uninstall();
    vi.useRealTimers();
    useUiStore.setState({ toasts: [] });
  });

  const load = async () => {
    await useNotesStore.getState().load();
    expect(useNotesStore.getState().doc).not.toBeNull();
  };

  it("saves once, 600 ms after the last of changes 300 ms apart", async () => {
    await load();
    const s = useNotesStore.getState();
    s.patch("a", { content: "one" });
    await vi.advanceTimersByTimeAsync(300);
    s.patch("a", { content: "two" });
    await vi.advanceTimersByTimeAsync(kSaveDelayMs - 1);
    expect(saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toHaveLength(1);
    expect(saves[0]!.nodes[0]!.content).toBe("two");
    await vi.advanceTimersByTimeAsync(5000);
    expect(saves).toHaveLength(1);
  });

  it("a close request saves the pending change before the window goes", async () => {
    await load();
    useNotesStore.getState().patch("b", { content: "typed just before closing" });
    const order: string[] = [];
    fake.handle("notes_save", (args) => {
      order.push("save");
      saves.push(args.notes as NotesDoc);
      return null;
    });
    const flow = createCloseFlow({
      whenSaved: async () => undefined,
      close: async () => void order.push("close"),
      steps: () => [flushNotesOnClose],
    });
    await flow.request();
    expect(order).toEqual(["save", "close"]);
    expect(saves[0]!.nodes[1]!.content).toBe("typed just before closing");
    // The timer was stopped by the flush: no second save afterwards.
    await vi.advanceTimersByTimeAsync(kSaveDelayMs * 2);
    expect(saves).toHaveLength(1);
  });

  it("a close request with nothing pending writes nothing", async () => {
    await load();
    await flushNotesOnClose();
    expect(fake.calls.some((c) => c.cmd === "notes_save")).toBe(false);
  });

  it("never saves over a file it could not load", async () => {
    fake.handle("notes_load", () => {
      throw "JSON inválido: x";
    });
    await useNotesStore.getState().load();
    const s = useNotesStore.getState();
    expect(s.error).toBe("JSON inválido: x");
    s.addPage(null);
    await s.flush();
    await vi.advanceTimersByTimeAsync(kSaveDelayMs * 2);
    expect(fake.calls.some((c) => c.cmd === "notes_save")).toBe(false);
  });

  it("shows a failed save and keeps the document for the next try", async () => {
    await load();
    fake.handle("notes_save", () => {
      throw "Erro de E/S: disco cheio";
    });
    useNotesStore.getState().patch("a", { title: "x" });
    await vi.advanceTimersByTimeAsync(kSaveDelayMs);
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "Não foi possível salvar as notas: Erro de E/S: disco cheio",
    ]);
    expect(useNotesStore.getState().doc!.nodes[0]!.title).toBe("x");
  });

  it("normalises on load: drops unknown kinds and unused images, selects the first note", async () => {
    file = {
      version: 1,
      nodes: [
        { id: "f", kind: "folder", title: "old folder", children: [page("lost")] },
        { id: "p", kind: "page", title: 5, content: "![x](img:used1)" },
      ],
      images: {
        used1: "data:image/png;base64,AA",
        unused: "data:image/png;base64,BB",
        bad: "http://x",
      },
    };
    await load();
    const { doc, selectedId } = useNotesStore.getState();
    expect(doc!.nodes.map((n) => n.id)).toEqual(["p"]);
    expect(doc!.nodes[0]).toMatchObject({ title: "", expanded: false, updatedAt: 0, children: [] });
    expect(doc!.images).toEqual({ used1: "data:image/png;base64,AA" });
    expect(selectedId).toBe("p");
  });

  it("adds, moves and removes notes in the tree", async () => {
    await load();
    const s = useNotesStore.getState();
    const child = s.addPage("a")!;
    let nodes = useNotesStore.getState().doc!.nodes;
    expect(nodes[0]!.expanded).toBe(true);
    expect(nodes[0]!.children.map((c) => c.id)).toEqual([child]);
    expect(useNotesStore.getState().selectedId).toBe(child);

    // Onto its own child: nothing.
    s.moveTo("a", child, "after");
    expect(useNotesStore.getState().doc!.nodes).toBe(nodes);
    s.move("a", child);
    expect(useNotesStore.getState().doc!.nodes).toBe(nodes);

    // After b among b's siblings.
    s.moveTo(child, "b", "after");
    nodes = useNotesStore.getState().doc!.nodes;
    expect(nodes.map((n) => n.id)).toEqual(["a", "b", child]);

    s.remove(child);
    expect(useNotesStore.getState().selectedId).toBeNull();
    s.shift("b", -1);
    expect(useNotesStore.getState().doc!.nodes.map((n) => n.id)).toEqual(["b", "a"]);
  });
});
