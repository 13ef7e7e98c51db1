// How a saved group comes back: its tabs in the record's order, and its split as saved.
import type { TabGroupRecord } from "../../workspace/workspaceStore";
import * as P from "../panes";
import type { Tab } from "./types";

/** All tabs, the group's put in the record's order of connections (the rest after them). */
export function inRecordOrder(all: Tab[], groupId: string, order: string[]): Tab[] {
  const mine = all.filter((t) => t.groupKey === groupId);
  const used = new Set<string>();
  const sorted: Tab[] = [];
  for (const cid of order) {
    const t = mine.find((x) => x.connectionId === cid && !used.has(x.id));
    if (t) {
      used.add(t.id);
      sorted.push(t);
    }
  }
  const rest = mine.filter((t) => !used.has(t.id));
  let i = 0;
  return all.map((t) => (t.groupKey === groupId ? (sorted[i++] ?? rest.shift() ?? t) : t));
}

/** The view the record saved for the group's tabs; null when none of its panes is open. */
export function restoredView(record: TabGroupRecord, tabs: Tab[]): P.View | null {
  const used = new Set<string>();
  const tabFor = (cid: string | null | undefined) => {
    if (!cid) return null;
    const t = tabs.find((x) => x.connectionId === cid && !used.has(x.id));
    if (t) used.add(t.id);
    return t?.id ?? null;
  };
  const layout = record.layout as P.Layout | undefined;
  if (layout && layout !== "single" && Array.isArray(record.panes)) {
    const panes = Array.from({ length: P.paneCount(layout) }, (_, i) => tabFor(record.panes?.[i]));
    if (!panes.some((p) => p !== null)) return null;
    const activeTab = tabs.find(
      (t) => t.connectionId === record.activeConnectionId && panes.includes(t.id),
    );
    const focused = activeTab ? panes.indexOf(activeTab.id) : panes.findIndex((p) => p !== null);
    return {
      layout,
      panes,
      focusedPane: focused,
      activeId: panes[focused] ?? null,
      multiExec: false,
    };
  }
  const t = tabs.find((x) => x.connectionId === record.activeConnectionId) ?? tabs[0];
  return { ...P.startView(t?.id ?? null) };
}
