// The shown group's view (layout, panes, focus, active tab, MultiExec) as the slices share it.
import type { StoreApi } from "zustand";
import { findConnection } from "../../connections/jumpChain";
import { useWorkspaceStore } from "../../workspace/workspaceStore";
import * as P from "../panes";
import type { Tab, TabState } from "./types";

/** The key of the loose tabs (those in no group) in `views`. */
const kLoose = "";
export const viewKey = (g: string | null) => g ?? kLoose;

export const workspace = () => useWorkspaceStore.getState().workspace;

export function viewTools(set: StoreApi<TabState>["setState"], get: () => TabState) {
  const view = (): P.View => {
    const s = get();
    return {
      layout: s.layout,
      panes: s.panes,
      focusedPane: s.focusedPane,
      activeId: s.activeId,
      multiExec: s.multiExec,
    };
  };
  const setView = (v: P.View) =>
    set({
      layout: v.layout,
      panes: v.panes,
      focusedPane: v.focusedPane,
      activeId: v.activeId,
      multiExec: v.multiExec,
    });
  const inGroup = (g: string | null): Tab[] => get().tabs.filter((t) => (t.groupKey ?? null) === g);
  const groupIds = () => inGroup(get().currentGroup).map((t) => t.id);
  return { view, setView, inGroup, groupIds };
}

/** The connection a tab shows: its own record, or the workspace's. */
export function tabConnection(t: Tab) {
  const ws = workspace();
  return t.adhoc ?? (ws && t.connectionId ? findConnection(ws, t.connectionId) : undefined);
}
