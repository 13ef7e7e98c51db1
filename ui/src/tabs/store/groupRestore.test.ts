import { describe, expect, it } from "vitest";
import type { TabGroupRecord } from "../../workspace/workspaceStore";
import { inRecordOrder, restoredView } from "./groupRestore";
import type { Tab } from "./types";

const tab = (id: string, connectionId: string, groupKey?: string) =>
  ({ id, kind: "terminal", title: id, connectionId, groupKey }) as Tab;

describe("a saved group coming back", () => {
  it("puts the group's tabs in the record's order and leaves the others where they are", () => {
    const all = [tab("a", "c1", "g"), tab("x", "c9"), tab("b", "c2", "g"), tab("c", "c3", "g")];
    expect(inRecordOrder(all, "g", ["c3", "c1"]).map((t) => t.id)).toEqual(["c", "x", "a", "b"]);
  });

  it("restores the split with the active pane, or the single view", () => {
    const tabs = [tab("a", "c1", "g"), tab("b", "c2", "g")];
    const record = (r: Partial<TabGroupRecord>) =>
      ({ id: "g", name: "G", connectionIds: ["c1", "c2"], ...r }) as TabGroupRecord;
    expect(
      restoredView(
        record({ layout: "cols2", panes: ["c1", "c2"], activeConnectionId: "c2" }),
        tabs,
      ),
    ).toEqual({
      layout: "cols2",
      panes: ["a", "b"],
      focusedPane: 1,
      activeId: "b",
      multiExec: false,
    });
    expect(restoredView(record({ layout: "cols2", panes: ["gone", null] }), tabs)).toBeNull();
    expect(restoredView(record({ activeConnectionId: "c2" }), tabs)?.activeId).toBe("b");
  });
});
