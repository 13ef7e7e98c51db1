import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../ipc/fakeBridge";
import { resetNotesStore, useNotesStore } from "../notes/notesStore";
import { normalizeNotes } from "../notes/tree";
import type { BoardNode, Card } from "../notes/types";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useShellSlots } from "../shell/slots";
import {
  addCategory,
  archiveCards,
  countTasks,
  deleteCategory,
  deleteColumn,
  kDayMs,
  kPalette,
  moveCard,
  newBoard,
  patchCard,
  remindersDue,
  restoreCard,
} from "./boardOps";

const T0 = new Date(2026, 0, 10, 12, 0).getTime();

function board(extra: Partial<BoardNode> = {}): BoardNode {
  return {
    id: "b",
    kind: "board",
    title: "Quadro",
    expanded: false,
    updatedAt: 0,
    children: [],
    categories: [{ id: "bug", name: "Bug", color: "#e5534b" }],
    columns: [
      { id: "todo", title: "A fazer", cards: [{ id: "c1", title: "one", categories: ["bug"] }] },
      { id: "done", title: "Feito", done: true, cards: [] },
    ],
    ...extra,
  };
}
const apply = (b: BoardNode, p: Partial<BoardNode> | null) => ({ ...b, ...(p ?? {}) }) as BoardNode;
const cardIn = (b: BoardNode, col: string) => b.columns.find((c) => c.id === col)!.cards;

describe("board rules", () => {
  beforeEach(() => useLanguageStore.getState().setPref("pt"));

  it("gives a card doneAt when it enters a done column and removes it when it leaves", () => {
    let b = apply(board(), moveCard(board(), "c1", "done", null, T0));
    expect(cardIn(b, "done")[0]!.doneAt).toBe(T0);
    const again = moveCard(b, "c1", "done", null, T0 + 5);
    expect(cardIn(apply(b, again), "done")[0]!.doneAt).toBe(T0); // kept while it stays
    b = apply(b, moveCard(b, "c1", "todo", null, T0 + 10));
    expect("doneAt" in cardIn(b, "todo")[0]!).toBe(false);
  });

  it("inserts a moved card before the given card", () => {
    const b = board();
    b.columns[1]!.cards = [
      { id: "x", title: "x" },
      { id: "y", title: "y" },
    ];
    const out = apply(b, moveCard(b, "c1", "done", "y", T0));
    expect(cardIn(out, "done").map((c) => c.id)).toEqual(["x", "c1", "y"]);
  });

  it("archives newest first, and restores to the first column when the old one is gone", () => {
    let b = board();
    b.columns[0]!.cards.push({ id: "c2", title: "two" });
    b = apply(b, archiveCards(b, ["c1", "c2"], T0));
    expect(b.archive!.map((a) => [a.id, a.fromColumn, a.fromColumnTitle, a.archivedAt])).toEqual([
      ["c2", "todo", "A fazer", T0],
      ["c1", "todo", "A fazer", T0],
    ]);
    expect(archiveCards(b, ["nothing"], T0)).toBeNull();
    b = apply(b, deleteColumn(b, "todo", T0));
    b = apply(b, restoreCard(b, "c1", T0));
    expect(cardIn(b, "done").map((c) => c.id)).toEqual(["c1"]);
    expect(b.archive!.map((a) => a.id)).toEqual(["c2"]);
    expect("archivedAt" in cardIn(b, "done")[0]!).toBe(false);
  });

  it("deleting a category keeps its id on archived cards only", () => {
    let b = apply(board(), archiveCards(board(), [], T0));
    b.columns[0]!.cards.push({ id: "c2", title: "two", categories: ["bug"] });
    b = apply(b, archiveCards(b, ["c2"], T0));
    b = apply(b, deleteCategory(b, "bug", T0));
    expect(b.categories).toEqual([]);
    expect("categories" in cardIn(b, "todo")[0]!).toBe(false);
    expect(b.archive![0]!.categories).toEqual(["bug"]);
  });

  it("picks the next free palette colour, then wraps by count", () => {
    let b = board({ categories: [] });
    for (let i = 0; i < 10; i++) b = apply(b, addCategory(b, `c${i}`));
    expect(b.categories.map((c) => c.color)).toEqual(kPalette.map((p) => p.color));
    b = apply(b, addCategory(b, "eleventh"));
    expect(b.categories[10]!.color).toBe("#e5534b");
  });

  it("a new board has three columns, the last done, and six categories in palette order", () => {
    const b = newBoard(T0);
    expect(b.columns.map((c) => [c.title, c.color, c.done === true])).toEqual([
      ["A fazer", "#8b949e", false],
      ["Em andamento", "#d4a72c", false],
      ["Concluído", "#57ab5a", true],
    ]);
    expect(b.categories.map((c) => c.color)).toEqual(kPalette.slice(0, 6).map((p) => p.color));
  });

  it("counts tasks in a description", () => {
    expect(countTasks("- [ ] a\n  * [x] b\n3. [X] c\n- plain\n[ ] no marker")).toEqual([2, 3]);
  });

  it("due reminders skip done columns; changing a reminder re-arms it", () => {
    const b = board();
    b.columns[0]!.cards[0]!.reminder = "2026-01-10T11:00";
    b.columns[1]!.cards.push({ id: "d", title: "d", reminder: "2026-01-01T00:00" } as Card);
    expect(remindersDue([b], T0, false).map((r) => r.card.id)).toEqual(["c1"]);
    const notified = apply(b, patchCard(b, "c1", { reminded: true }, T0));
    expect(remindersDue([notified], T0, true)).toEqual([]);
    const rearmed = apply(
      notified,
      patchCard(notified, "c1", { reminder: "2026-01-10T13:00" }, T0),
    );
    expect(cardIn(rearmed, "todo")[0]!.reminded).toBe(false);
    expect(remindersDue([rearmed], T0 + 3_600_000, true).map((r) => r.card.id)).toEqual(["c1"]);
  });
});

describe("board normalisation on load", () => {
  it("turns old labels into category ids, creating missing ones", () => {
    const doc = normalizeNotes(
      {
        version: 1,
        nodes: [
          {
            id: "b",
            kind: "board",
            title: "B",
            categories: [{ id: "cat-bug", name: "Bug", color: "#e5534b" }, { name: "no id" }],
            columns: [
              {
                id: "c",
                title: "A fazer",
                cards: [
                  { id: "k", title: "card", labels: ["bug", "Rede", "BUG"], own: 1 },
                  { title: "no id" },
                ],
              },
            ],
            archive: [],
            autoArchiveDays: 2.7,
          },
        ],
      },
      T0,
    );
    const b = doc.nodes[0] as BoardNode;
    const card = b.columns[0]!.cards[0]!;
    expect(card.labels).toBeUndefined();
    expect(card.own).toBe(1);
    expect(b.categories.map((c) => c.name)).toEqual(["Bug", "Rede"]);
    expect(card.categories).toEqual(["cat-bug", b.categories[1]!.id]);
    expect(b.categories[1]!.color).toBe("#f0883e");
    expect(b.columns[0]!.cards).toHaveLength(1);
    expect("archive" in b).toBe(false);
    expect(b.autoArchiveDays).toBe(2);
  });

  it("marks the last column done when none is and its title says so", () => {
    const load = (titles: string[]) =>
      (
        normalizeNotes(
          {
            nodes: [
              {
                id: "b",
                kind: "board",
                columns: titles.map((t, i) => ({ id: `${i}`, title: t, cards: [] })),
              },
            ],
          },
          T0,
        ).nodes[0] as BoardNode
      ).columns.map((c) => c.done === true);
    expect(load(["A fazer", "Fazendo", "Concluídas"])).toEqual([false, false, true]);
    expect(load(["Todo", "DONE"])).toEqual([false, true]);
    expect(load(["A fazer", "Outros"])).toEqual([false, false]);
  });
});

describe("reminder check", () => {
  let fake: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    useLanguageStore.getState().setPref("pt");
    fake = installFakeBridge();
    fake.handle("notes_save", () => null);
    fake.handle("shell:request_attention", () => null);
    resetNotesStore();
  });
  afterEach(() => {
    resetNotesStore();
    fake.uninstall();
    vi.useRealTimers();
    useUiStore.setState({ toasts: [] });
  });

  it("archives a done card a day after it entered the done column, and notifies once", async () => {
    const b = board({ autoArchiveDays: 1 });
    b.columns[0]!.cards[0]!.reminder = "2026-01-10T11:00";
    b.columns[0]!.cards.push({ id: "c9", title: "finished" });
    fake.handle("notes_load", () => ({ version: 1, nodes: [b] }));
    vi.setSystemTime(T0);
    await useNotesStore.getState().load();
    const s = useNotesStore.getState();
    // Into the done column at T0.
    s.patch("b", moveCard(s.doc!.nodes[0] as BoardNode, "c9", "done", null, T0)!);
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "Lembrete: one (quadro Quadro)",
    ]);
    expect(fake.calls.filter((c) => c.cmd === "shell:request_attention")).toHaveLength(1);
    expect(useShellSlots.getState().overdueReminders).toBe(1);

    useNotesStore.getState().checkReminders(T0 + kDayMs - 1);
    expect((useNotesStore.getState().doc!.nodes[0] as BoardNode).archive).toBeUndefined();
    useNotesStore.getState().checkReminders(T0 + kDayMs);
    const after = useNotesStore.getState().doc!.nodes[0] as BoardNode;
    expect(after.archive!.map((a) => a.id)).toEqual(["c9"]);
    expect(cardIn(after, "done")).toEqual([]);
    // Already notified: no second toast, still counted as due.
    expect(useUiStore.getState().toasts).toHaveLength(1);
    expect(useNotesStore.getState().due).toBe(1);
  });
});
