// Tab-group records: what a group saves of its tabs and what reopening it must open.
import type { Layout } from "./panes";

export interface GroupTab {
  id: string;
  connectionId?: string;
  adhoc?: unknown;
  zoom?: number;
}

export interface GroupSnapshot {
  connectionIds: string[];
  zooms?: Array<number | null>;
  layout?: Layout;
  panes?: Array<string | null>;
  activeConnectionId?: string | null;
}

export const isLocalEntry = (id: string) => id.startsWith("shell:") || id.startsWith("wsl:");

/**
 * The group's connection entries in tab order; an on-the-spot tab counts only for local
 * shells and WSL entries, a stored one only while the workspace still has it.
 */
export function snapshotGroup(
  tabs: readonly GroupTab[],
  view: { layout: Layout; panes: Array<string | null>; activeId: string | null },
  exists: (connectionId: string) => boolean,
): GroupSnapshot {
  const kept = tabs.filter(
    (t) => t.connectionId && (t.adhoc ? isLocalEntry(t.connectionId) : exists(t.connectionId)),
  );
  const out: GroupSnapshot = { connectionIds: kept.map((t) => t.connectionId as string) };
  if (kept.some((t) => typeof t.zoom === "number")) {
    out.zooms = kept.map((t) => (typeof t.zoom === "number" ? t.zoom : null));
  }
  const byTab = new Map(kept.map((t) => [t.id, t.connectionId as string]));
  out.activeConnectionId = (view.activeId && byTab.get(view.activeId)) ?? null;
  if (view.layout !== "single" && view.panes.some((p) => p !== null && byTab.has(p))) {
    out.layout = view.layout;
    out.panes = view.panes.map((p) => (p && byTab.get(p)) ?? null);
  }
  return out;
}

/**
 * The entries still to open: an id listed k times with j tabs already showing it opens
 * k − j more. `zooms` follow their entries.
 */
export function entriesToOpen(
  record: { connectionIds: readonly string[]; zooms?: ReadonlyArray<number | null> },
  openCounts: ReadonlyMap<string, number>,
): Array<{ id: string; zoom: number | null }> {
  const seen = new Map<string, number>();
  const out: Array<{ id: string; zoom: number | null }> = [];
  record.connectionIds.forEach((id, i) => {
    const n = (seen.get(id) ?? 0) + 1;
    seen.set(id, n);
    if (n > (openCounts.get(id) ?? 0)) out.push({ id, zoom: record.zooms?.[i] ?? null });
  });
  return out;
}

/** The name of the n-th new draft. */
export function draftName(existing: number, base: string, numbered: (n: number) => string) {
  return existing === 0 ? base : numbered(existing + 1);
}
