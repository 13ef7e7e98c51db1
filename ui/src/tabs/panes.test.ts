import { describe, expect, it } from "vitest";
import {
  afterClose,
  assignPane,
  closePane,
  inputTargets,
  openBeside,
  paneCount,
  setActive,
  setLayout,
  startView,
  toggleMultiExec,
  type View,
} from "./panes";

const tabs = ["a", "b", "c", "d", "e"];

describe("layouts", () => {
  it("counts panes, an unknown layout as one", () => {
    expect(["single", "cols2", "rows2", "main3", "grid4", "x"].map(paneCount)).toEqual([
      1, 2, 2, 3, 4, 1,
    ]);
  });
  it("fills panes with the active tab, the shown ones, then the others", () => {
    const v: View = {
      layout: "cols2",
      panes: ["d", "b"],
      focusedPane: 1,
      activeId: "b",
      multiExec: false,
    };
    expect(setLayout(v, "grid4", tabs)).toMatchObject({
      panes: ["b", "d", "a", "c"],
      focusedPane: 0,
      activeId: "b",
    });
    expect(setLayout(startView("a"), "main3", ["a"])).toMatchObject({ panes: ["a", null, null] });
    expect(setLayout({ ...v, multiExec: true }, "single", tabs)).toMatchObject({
      panes: ["b"],
      multiExec: false,
    });
  });
  it("puts an activated tab into the first empty pane, else the focused one", () => {
    const v: View = {
      layout: "main3",
      panes: ["a", null, "c"],
      focusedPane: 2,
      activeId: "c",
      multiExec: false,
    };
    expect(setActive(v, "e")).toMatchObject({ panes: ["a", "e", "c"], focusedPane: 1 });
    const full = { ...v, panes: ["a", "b", "c"] };
    expect(setActive(full, "e")).toMatchObject({ panes: ["a", "b", "e"], focusedPane: 2 });
    expect(setActive(full, "a")).toMatchObject({
      panes: ["a", "b", "c"],
      focusedPane: 0,
      activeId: "a",
    });
  });
  it("moves a tab that is assigned to another pane", () => {
    const v: View = {
      layout: "cols2",
      panes: ["a", "b"],
      focusedPane: 0,
      activeId: "a",
      multiExec: false,
    };
    expect(assignPane(v, 1, "a")).toMatchObject({
      panes: [null, "a"],
      focusedPane: 1,
      activeId: "a",
    });
    expect(closePane(v, 0)).toMatchObject({ layout: "single", panes: ["b"], activeId: "b" });
  });
});

describe("openBeside", () => {
  it("refuses a fifth pane and keeps the layout", () => {
    const v: View = {
      layout: "grid4",
      panes: ["a", "b", "c", "d"],
      focusedPane: 0,
      activeId: "a",
      multiExec: false,
    };
    expect(openBeside(v, "e")).toEqual({ tooMany: true });
  });
  it("grows the layout with the tab last and focused", () => {
    expect(openBeside(startView("a"), "b")).toEqual({
      view: { layout: "cols2", panes: ["a", "b"], focusedPane: 1, activeId: "b", multiExec: false },
    });
    const two: View = {
      layout: "cols2",
      panes: ["a", "b"],
      focusedPane: 0,
      activeId: "a",
      multiExec: false,
    };
    expect(openBeside(two, "c")).toMatchObject({
      view: { layout: "main3", panes: ["a", "b", "c"], focusedPane: 2 },
    });
    expect(openBeside(two, "b")).toMatchObject({ view: { layout: "cols2", focusedPane: 1 } });
  });
});

describe("closing tabs", () => {
  it("in one pane activates the tab at the closed position", () => {
    expect(afterClose({ ...startView("c") }, "c", tabs).activeId).toBe("d");
    expect(afterClose({ ...startView("e") }, "e", tabs).activeId).toBe("d");
    expect(afterClose({ ...startView("a") }, "b", tabs).activeId).toBe("a");
  });
  it("in a split falls back to one pane when nothing is shown", () => {
    const v: View = {
      layout: "cols2",
      panes: ["a", null],
      focusedPane: 0,
      activeId: "a",
      multiExec: true,
    };
    expect(afterClose(v, "a", tabs)).toMatchObject({
      layout: "single",
      activeId: "b",
      multiExec: false,
    });
    const w: View = {
      layout: "main3",
      panes: ["a", "b", "c"],
      focusedPane: 2,
      activeId: "a",
      multiExec: false,
    };
    expect(afterClose(w, "a", tabs)).toMatchObject({ panes: [null, "b", "c"], activeId: "c" });
  });
});

describe("MultiExec", () => {
  it("needs two terminals and splits the screen for three", () => {
    expect(toggleMultiExec(startView("a"), ["a"], tabs)).toEqual({ needTwo: true });
    const on = toggleMultiExec(startView("x"), ["a", "b", "c"], ["x", "a", "b", "c"]) as View;
    expect(on).toMatchObject({ layout: "main3", multiExec: true });
    expect(on.panes).toEqual(["a", "b", "c"]);
    expect(toggleMultiExec(on, [], tabs)).toMatchObject({ multiExec: false, layout: "main3" });
  });
  it("sends keystrokes to every shown terminal once, else to the own session", () => {
    const sessions: Record<string, string> = { a: "s1", b: "s2", c: "s1", d: "s4" };
    const v: View = {
      layout: "grid4",
      panes: ["a", "b", "c", "w"],
      focusedPane: 0,
      activeId: "a",
      multiExec: true,
    };
    const isTerm = (id: string) => id !== "w";
    expect(inputTargets(v, "a", (id) => sessions[id], isTerm)).toEqual(["s1", "s2"]);
    expect(inputTargets(v, "d", (id) => sessions[id], isTerm)).toEqual(["s4"]);
    expect(inputTargets({ ...v, multiExec: false }, "b", (id) => sessions[id], isTerm)).toEqual([
      "s2",
    ]);
    expect(inputTargets(v, "e", () => undefined, isTerm)).toEqual([]);
  });
});
