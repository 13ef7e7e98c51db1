import { describe, expect, it } from "vitest";
import { entriesToOpen, snapshotGroup } from "./groups";

describe("group snapshots", () => {
  const tabs = [
    { id: "t1", connectionId: "a" },
    { id: "t2", connectionId: "gone" },
    { id: "t3", connectionId: "shell:bash", adhoc: {} },
    { id: "t4", connectionId: "x", adhoc: {} },
    { id: "t5", connectionId: "b", zoom: 1.2 },
    { id: "t6" },
  ];
  const exists = (id: string) => id === "a" || id === "b";
  it("keeps stored connections that exist and local entries, with zooms when any", () => {
    const snap = snapshotGroup(tabs, { layout: "single", panes: ["t5"], activeId: "t5" }, exists);
    expect(snap).toEqual({
      connectionIds: ["a", "shell:bash", "b"],
      zooms: [null, null, 1.2],
      activeConnectionId: "b",
    });
  });
  it("records a split only when a pane shows a kept tab", () => {
    const split = snapshotGroup(
      tabs,
      { layout: "cols2", panes: ["t1", "t6"], activeId: "t6" },
      exists,
    );
    expect(split).toMatchObject({ layout: "cols2", panes: ["a", null], activeConnectionId: null });
    const none = snapshotGroup(
      tabs,
      { layout: "cols2", panes: ["t2", "t6"], activeId: "t2" },
      exists,
    );
    expect(none).not.toHaveProperty("layout");
  });
});

describe("entriesToOpen", () => {
  it("opens only the occurrences that are not open yet", () => {
    const record = { connectionIds: ["a", "b", "a"], zooms: [null, 2, 1.5] };
    expect(entriesToOpen(record, new Map())).toEqual([
      { id: "a", zoom: null },
      { id: "b", zoom: 2 },
      { id: "a", zoom: 1.5 },
    ]);
    expect(entriesToOpen(record, new Map([["a", 1]]))).toEqual([
      { id: "b", zoom: 2 },
      { id: "a", zoom: 1.5 },
    ]);
    expect(
      entriesToOpen(
        record,
        new Map([
          ["a", 2],
          ["b", 1],
        ]),
      ),
    ).toEqual([]);
  });
});
