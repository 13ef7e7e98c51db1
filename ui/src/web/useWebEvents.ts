// The events of the tab's view: a failed load, its state (address, loading, zoom, title), the
// popups it opens and its downloads.
import { useEffect } from "react";
import { findConnection } from "../connections/jumpChain";
import { translateUi } from "../i18n/translate";
import { onWebDownload, onWebLoadFailed, onWebPopup, onWebState, webZoom } from "../ipc/web";
import { toast } from "../shell/uiStore";
import { tabConnection } from "../tabs/store/view";
import { useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { actionWindowRule, kPageTitleMax, kTabTitleMax, round2, zoomEventAction } from "./model";
import { openCapturedPopup } from "./popups";
import { type WebViewState, ignore, tabNow } from "./webView";

export function useWebEvents(tabId: string, view: WebViewState) {
  const { zoomRef, loadingRef, lastNavigationAt, shownFocusedRef } = view;

  // A failed load keeps the address that was asked for, not the blank page left behind.
  useEffect(
    () =>
      onWebLoadFailed((f) => {
        if (f.id !== tabId) return;
        view.setFailure(f);
        view.setUrl(f.url);
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tabId],
  );

  useEffect(
    () =>
      onWebState((s) => {
        if (s.id !== tabId) return;
        if (s.url !== null) view.setUrl(s.url);
        if (s.loading !== null) {
          loadingRef.current = s.loading;
          view.setLoading(s.loading);
          if (s.loading) view.setFailure(null);
        }
        if (s.url !== null || s.loading !== null) lastNavigationAt.current = Date.now();
        if (s.loading === false && shownFocusedRef.current) {
          void webZoom(tabId, zoomRef.current).catch(ignore);
        }
        if (s.zoom !== null) {
          const action = zoomEventAction({
            value: s.zoom,
            paneZoom: zoomRef.current,
            shownAndFocused: shownFocusedRef.current,
            loading: loadingRef.current,
            lastNavigationAt: lastNavigationAt.current,
            now: Date.now(),
          });
          if (action === "restore") void webZoom(tabId, zoomRef.current).catch(ignore);
          if (action === "adopt") {
            const z = round2(s.zoom);
            view.setZoomBoth(z);
            useTabStore.getState().updateTab(tabId, { zoom: z });
          }
        }
        if (s.title) {
          const t = tabNow(tabId);
          const w = t ? tabConnection(t)?.web : undefined;
          useTabStore.getState().updateTab(tabId, {
            pageTitle: s.title.slice(0, kPageTitleMax),
            ...(w?.showPageTitle ? { title: s.title.slice(0, kTabTitleMax) } : {}),
          });
        }
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tabId],
  );

  // Captured popups of this tab's view.
  useEffect(
    () =>
      onWebPopup((p) => {
        if (p.id !== tabId) return;
        const t = tabNow(tabId);
        const w = t ? tabConnection(t)?.web : undefined;
        const ws = useWorkspaceStore.getState().workspace;
        const profile =
          w?.actionProfileId && ws ? findConnection(ws, w.actionProfileId) : undefined;
        void openCapturedPopup(tabId, p.url, actionWindowRule(w?.actionWindowSecs), profile);
      }),
    [tabId],
  );

  // Downloads of this tab's view: saved only where the user chose in the save dialog.
  useEffect(
    () =>
      onWebDownload((d) => {
        if (d.id !== tabId) return;
        if (d.state === "saved") {
          toast("success", translateUi("Arquivo salvo: {arquivo}", { arquivo: d.file }));
        } else if (d.state === "failed") {
          toast("error", translateUi("O download de {arquivo} falhou", { arquivo: d.file }));
        }
      }),
    [tabId],
  );
}
