// What the web pane's parts share: where its tab is shown, the project of its connection, the
// rectangle its view covers, and the view's state as the pane keeps it (values for the screen,
// refs for the event handlers that outlive a render).
import { useRef, useState } from "react";
import { allConnections } from "../connections/jumpChain";
import type { WebBounds, WebLoadFailure } from "../ipc/web";
import type { TabState } from "../tabs/store/types";
import { useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";

export const ignore = () => {};

/** Where the tab is shown: in a pane of the current group, focused, and which split pane. */
export function slotOf(s: TabState, tabId: string) {
  const tab = s.tabs.find((t) => t.id === tabId);
  const here = (tab?.groupKey ?? null) === s.currentGroup;
  const split = s.layout !== "single";
  const index = split ? s.panes.indexOf(tabId) : s.activeId === tabId ? 0 : -1;
  const visible = here && index >= 0;
  const focused = visible && (split ? s.panes[s.focusedPane] === tabId : true);
  return { visible, focused, paneIndex: split && index >= 0 ? index : null };
}

export function projectOf(connectionId: string): string | undefined {
  const ws = useWorkspaceStore.getState().workspace;
  for (const p of ws?.projects ?? []) {
    for (const c of allConnections({ projects: [p] })) if (c.id === connectionId) return p.id;
  }
  return undefined;
}

export function measure(el: HTMLElement | null): WebBounds {
  const r = el?.getBoundingClientRect();
  return r
    ? { x: r.left, y: r.top, width: r.width, height: r.height }
    : { x: 0, y: 0, width: 0, height: 0 };
}

export const tabNow = (tabId: string) => useTabStore.getState().tabs.find((t) => t.id === tabId);

export function useWebViewState() {
  const [address, setAddress] = useState("");
  const [pageUrl, setPageUrl] = useState("");
  const [loading, setLoading] = useState(false);
  const [zoom, setZoom] = useState(1);
  const [opened, setOpened] = useState(0);
  // A load that failed: the view is hidden and the pane says why, until the next load starts.
  const [failure, setFailure] = useState<WebLoadFailure | null>(null);
  const zoomRef = useRef(1);
  const openedRef = useRef(false);
  const loadingRef = useRef(false);
  const lastNavigationAt = useRef(0);
  const shownFocusedRef = useRef(false);
  return {
    address,
    setAddress,
    pageUrl,
    setPageUrl,
    /** The address bar and the page's own address together. */
    setUrl: (url: string) => {
      setAddress(url);
      setPageUrl(url);
    },
    loading,
    setLoading,
    zoom,
    /** The pane's zoom, for the screen and for the handlers. */
    setZoomBoth: (z: number) => {
      zoomRef.current = z;
      setZoom(z);
    },
    opened,
    setOpened,
    failure,
    setFailure,
    zoomRef,
    openedRef,
    loadingRef,
    lastNavigationAt,
    shownFocusedRef,
  };
}

export type WebViewState = ReturnType<typeof useWebViewState>;
