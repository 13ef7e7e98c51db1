// Opens the tab's view once per attempt (its tunnel first, when it has one) and closes it when
// the attempt or the tab goes.
import { type RefObject, useEffect } from "react";
import { translateUi } from "../i18n/translate";
import { errorText } from "../ipc/invoke";
import { webClose, webOpen } from "../ipc/web";
import { tabConnection } from "../tabs/store/view";
import { useTabStore } from "../tabs/tabStore";
import { addressRule } from "./model";
import { type WebViewState, ignore, measure, projectOf, tabNow } from "./webView";

export function useWebOpen(
  tabId: string,
  attempt: number,
  area: RefObject<HTMLDivElement | null>,
  view: WebViewState,
) {
  useEffect(() => {
    let live = true;
    const t = tabNow(tabId);
    const n = t ? tabConnection(t) : undefined;
    const w = n?.web;
    const update = useTabStore.getState().updateTab;
    if (!t || !n || !w) {
      update(tabId, { status: "error", error: translateUi("Conexão não encontrada") });
      return;
    }
    const url = addressRule(w.url);
    view.setUrl(url);
    view.setZoomBoth(typeof t.zoom === "number" ? t.zoom : typeof w.zoom === "number" ? w.zoom : 1);
    view.setFailure(null);
    update(tabId, { status: "connecting", error: undefined });
    void (async () => {
      try {
        if (w.tunnelId && !t.adhoc) {
          const projectId = projectOf(n.id);
          if (projectId) {
            const store = useTabStore.getState();
            await store.startTunnelForTab(
              tabId,
              projectId,
              w.tunnelId,
              w.stopTunnelOnClose !== false,
            );
            const state = useTabStore.getState().tunnels[w.tunnelId]?.status;
            if (state !== "active" && state !== "reconnecting") {
              throw new Error(translateUi("o túnel configurado para esta página não subiu"));
            }
          }
        }
        if (!live) return;
        await webOpen({
          id: tabId,
          url,
          bounds: measure(area.current),
          ignoreCertErrors: w.ignoreCertErrors === true,
          profile: w.isolatedSession ? n.id : null,
          keepActive: w.keepActive === true,
        });
        view.openedRef.current = true;
        if (!live) {
          void webClose(tabId).catch(ignore);
          return;
        }
        update(tabId, { status: "connected", sessionId: tabId });
        view.setOpened((k) => k + 1);
      } catch (e) {
        if (live) update(tabId, { status: "error", error: errorText(e) });
      }
    })();
    return () => {
      live = false;
      view.openedRef.current = false;
      void webClose(tabId).catch(ignore);
    };
    // The view's setters and refs stay the same from render to render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tabId, attempt]);
}
