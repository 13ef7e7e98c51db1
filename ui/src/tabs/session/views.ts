// The live view of each open tab of one kind (terminal, desktop, …), kept for the tab's
// whole life apart from its pane's mounts, and disposed when the tab closes.
import { useTabStore } from "../tabStore";

export interface TabView {
  dispose(): void;
}

export interface TabViews<V extends TabView, Args extends unknown[]> {
  /** The tab's view, made on the first call. */
  open(tabId: string, ...args: Args): V;
  find(tabId: string): V | undefined;
}

export function tabViews<V extends TabView, Args extends unknown[]>(
  make: (tabId: string, ...args: Args) => V,
): TabViews<V, Args> {
  const views = new Map<string, V>();
  let watching = false;
  const watch = () => {
    if (watching) return;
    watching = true;
    useTabStore.subscribe((s) => {
      if (views.size === 0) return;
      const open = new Set(s.tabs.map((t) => t.id));
      for (const [id, v] of [...views]) {
        if (!open.has(id)) {
          views.delete(id);
          v.dispose();
        }
      }
    });
  };
  return {
    open(tabId, ...args) {
      watch();
      let v = views.get(tabId);
      if (!v) {
        v = make(tabId, ...args);
        views.set(tabId, v);
      }
      return v;
    },
    find: (tabId) => views.get(tabId),
  };
}
