// Split-screen layouts and MultiExec as pure functions of a group's view and its tabs.

export type Layout = "single" | "cols2" | "rows2" | "main3" | "grid4";

export const kMaxPanes = 4;

export const layoutLabels: Record<Layout, string> = {
  single: "Um painel",
  cols2: "2 lado a lado",
  rows2: "2 empilhados",
  main3: "3 painéis (1 grande + 2)",
  grid4: "4 painéis (grade 2×2)",
};
export const kLayouts = Object.keys(layoutLabels) as Layout[];

export function paneCount(layout: string): number {
  switch (layout) {
    case "cols2":
    case "rows2":
      return 2;
    case "main3":
      return 3;
    case "grid4":
      return 4;
    default:
      return 1;
  }
}

export function layoutFor(n: number): Layout {
  if (n <= 1) return "single";
  if (n === 2) return "cols2";
  if (n === 3) return "main3";
  return "grid4";
}

export interface View {
  layout: Layout;
  panes: Array<string | null>;
  focusedPane: number;
  activeId: string | null;
  multiExec: boolean;
}

export const startView = (firstTab: string | null): View => ({
  layout: "single",
  panes: [firstTab],
  focusedPane: 0,
  activeId: firstTab,
  multiExec: false,
});

/** `tabs`: the ids of the current group's tabs in tab order. */
export function setLayout(view: View, layout: Layout, tabs: readonly string[]): View {
  if (layout === "single") {
    return { ...view, layout, panes: [view.activeId], focusedPane: 0, multiExec: false };
  }
  const order: string[] = [];
  const add = (id: string | null | undefined) => {
    if (id && tabs.includes(id) && !order.includes(id)) order.push(id);
  };
  add(view.activeId);
  view.panes.forEach(add);
  tabs.forEach(add);
  const n = paneCount(layout);
  const panes = Array.from({ length: n }, (_, i) => order[i] ?? null);
  return { ...view, layout, panes, focusedPane: 0, activeId: panes[0] ?? view.activeId };
}

export function setActive(view: View, id: string): View {
  if (view.layout === "single") return { ...view, activeId: id, panes: [id] };
  const at = view.panes.indexOf(id);
  if (at >= 0) return { ...view, activeId: id, focusedPane: at };
  const empty = view.panes.indexOf(null);
  const pane = empty >= 0 ? empty : view.focusedPane;
  const panes = view.panes.map((p, i) => (i === pane ? id : p));
  return { ...view, activeId: id, panes, focusedPane: pane };
}

export function assignPane(view: View, pane: number, id: string | null): View {
  const panes = view.panes.map((p, i) => (i === pane ? id : p === id ? null : p));
  return { ...view, panes, focusedPane: pane, activeId: id ?? view.activeId };
}

/** Empties a pane; with at most one tab left shown, back to one pane. */
export function closePane(view: View, pane: number): View {
  const panes = view.panes.map((p, i) => (i === pane ? null : p));
  const shown = panes.filter((p): p is string => p !== null);
  if (shown.length <= 1) {
    const only = shown[0] ?? view.activeId;
    return {
      ...view,
      layout: "single",
      panes: [only],
      focusedPane: 0,
      activeId: only,
      multiExec: false,
    };
  }
  return { ...view, panes };
}

export type BesideResult = { view: View } | { tooMany: true };

export function openBeside(view: View, id: string): BesideResult {
  if (view.layout !== "single" && (view.panes.includes(id) || view.panes.includes(null))) {
    return { view: setActive(view, id) };
  }
  const visible = (view.layout === "single" ? [view.activeId] : view.panes).filter(
    (p): p is string => p !== null && p !== id,
  );
  const all = [...visible, id];
  if (all.length > kMaxPanes) return { tooMany: true };
  const layout = layoutFor(all.length);
  return {
    view: { ...view, layout, panes: all, focusedPane: all.length - 1, activeId: id },
  };
}

/** The view after a tab of the group was closed; `tabs` are the group's tabs before. */
export function afterClose(view: View, closed: string, tabs: readonly string[]): View {
  const rest = tabs.filter((t) => t !== closed);
  if (view.layout === "single") {
    if (view.activeId !== closed) return view;
    const at = tabs.indexOf(closed);
    const next = rest[Math.min(at, rest.length - 1)] ?? null;
    return { ...view, activeId: next, panes: [next] };
  }
  const panes = view.panes.map((p) => (p === closed ? null : p));
  if (panes.every((p) => p === null)) {
    const first = rest[0] ?? null;
    return {
      ...view,
      layout: "single",
      panes: [first],
      focusedPane: 0,
      activeId: first,
      multiExec: false,
    };
  }
  let activeId = view.activeId;
  if (activeId === closed)
    activeId = panes[view.focusedPane] ?? panes.find((p) => p !== null) ?? null;
  return { ...view, panes, activeId };
}

/** MultiExec on or off; `terminals` are the group's terminal tab ids. */
export function toggleMultiExec(
  view: View,
  terminals: readonly string[],
  tabs: readonly string[],
): View | { needTwo: true } {
  if (view.multiExec) return { ...view, multiExec: false };
  if (terminals.length < 2) return { needTwo: true };
  let next = view;
  if (view.layout === "single") {
    const n = Math.min(terminals.length, kMaxPanes);
    // Terminals go into the panes first.
    const ordered = [...terminals, ...tabs.filter((t) => !terminals.includes(t))];
    const active =
      view.activeId && terminals.includes(view.activeId) ? view.activeId : terminals[0]!;
    next = setLayout({ ...view, activeId: active, panes: [active] }, layoutFor(n), ordered);
  }
  return { ...next, multiExec: true };
}

/** The sessions a keystroke in that terminal goes to. */
export function inputTargets(
  view: View,
  tabId: string,
  sessionOf: (id: string) => string | undefined,
  isTerminal: (id: string) => boolean,
): string[] {
  if (view.multiExec && view.layout !== "single" && view.panes.includes(tabId)) {
    const out: string[] = [];
    for (const p of view.panes) {
      if (!p || !isTerminal(p)) continue;
      const s = sessionOf(p);
      if (s && !out.includes(s)) out.push(s);
    }
    return out;
  }
  const own = sessionOf(tabId);
  return own ? [own] : [];
}
