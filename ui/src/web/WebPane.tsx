// The content of a web connection tab: the toolbar and the area a child web view covers. The
// view itself is drawn by the window above this page; the pane measures where it goes, hides
// it while the page's own overlays are up, and runs the connection's page actions.
import { useCallback, useEffect, useRef } from "react";
import type { WebAction, WebPart } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { translateUi } from "../i18n/translate";
import { errorText } from "../ipc/invoke";
import { webBounds, webCleanup, webHistory, webNavigate, webRunScript, webZoom } from "../ipc/web";
import type { TabContentProps } from "../shell/tabContent";
import { toast, ui } from "../shell/uiStore";
import { tabConnection } from "../tabs/store/view";
import { useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import {
  addressRule,
  cleanActionCode,
  dueJobs,
  kTimerPeriodMs,
  planKey,
  round2,
  timerPlan,
} from "./model";
import { useOverlayCovers } from "./overlay";
import { useWebEvents } from "./useWebEvents";
import { useWebOpen } from "./useWebOpen";
import { WebMessage, hasMessage } from "./WebMessage";
import { WebToolbar } from "./WebToolbar";
import { ignore, measure, projectOf, slotOf, useWebViewState } from "./webView";

export function WebPane({ tabId }: TabContentProps) {
  useLanguageStore((s) => s.lang);
  const tab = useTabStore((s) => s.tabs.find((t) => t.id === tabId));
  const visible = useTabStore((s) => slotOf(s, tabId).visible);
  const focused = useTabStore((s) => slotOf(s, tabId).focused);
  const paneIndex = useTabStore((s) => slotOf(s, tabId).paneIndex);
  useWorkspaceStore((s) => s.workspace);
  const covered = useOverlayCovers();
  const area = useRef<HTMLDivElement>(null);
  const node = tab ? tabConnection(tab) : undefined;
  const web: WebPart | undefined = node?.web;
  const view = useWebViewState();
  const { failure, zoomRef, openedRef } = view;

  const status = tab?.status ?? "connecting";
  const connected = status === "connected";
  const shown = visible && !covered && connected && failure === null;
  const shownFocused = shown && focused;
  view.shownFocusedRef.current = visible && focused;
  const keepActive = web?.keepActive === true;

  useWebOpen(tabId, tab?.attempt ?? 0, area, view);

  // Placing.
  const place = useCallback(() => {
    if (!openedRef.current) return;
    void webBounds(tabId, measure(area.current), shown, keepActive).catch(ignore);
  }, [tabId, shown, keepActive, openedRef]);
  useEffect(() => place(), [place, status, paneIndex, view.opened]);
  useEffect(() => {
    if (!shown) return;
    const el = area.current;
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    if (el) observer?.observe(el);
    window.addEventListener("resize", place);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", place);
    };
  }, [shown, place]);

  // The page keeps the pane's zoom while it is shown.
  useEffect(() => {
    if (shownFocused && openedRef.current) void webZoom(tabId, zoomRef.current).catch(ignore);
  }, [shownFocused, tabId, view.opened, openedRef, zoomRef]);

  useWebEvents(tabId, view);

  const runAction = useCallback(
    async (a: WebAction, silent: boolean) => {
      try {
        await webRunScript(tabId, cleanActionCode(a.code));
        if (!silent) toast("success", translateUi("Ação executada: {nome}", { nome: a.name }));
      } catch (e) {
        if (!silent) toast("error", errorText(e));
      }
    },
    [tabId],
  );

  // Timers: reloads, clean-ups and repeating actions, started again when any of them change.
  const plan = web ? timerPlan(web) : null;
  const key = planKey(plan);
  const planRef = useRef(plan);
  planRef.current = plan;
  useEffect(() => {
    if (!connected || key === "") return;
    const last = new Map<string, number>([["start", Date.now()]]);
    const timer = setInterval(() => {
      const p = planRef.current;
      if (!p) return;
      for (const job of dueJobs(p, last, Date.now())) {
        if (job.kind === "action") void runAction(job.action, true);
        else if (job.kind === "reload") void webHistory(tabId, "reload").catch(ignore);
        else void webCleanup(tabId).catch(ignore);
      }
    }, kTimerPeriodMs);
    return () => clearInterval(timer);
  }, [connected, key, tabId, runAction]);

  if (!tab) return null;

  const setPaneZoom = (next: number) => {
    const z = round2(next);
    view.setZoomBoth(z);
    useTabStore.getState().updateTab(tabId, { zoom: z });
    void webZoom(tabId, z).catch(ignore);
    if (node && web && !tab.adhoc && (web.zoom ?? 1) !== z) {
      const projectId = projectOf(node.id);
      const { zoom: _old, ...rest } = web;
      if (projectId) {
        useWorkspaceStore
          .getState()
          .updateNode(projectId, node.id, { web: z === 1 ? rest : { ...rest, zoom: z } });
      }
    }
  };

  const retryFailed = () => {
    if (!failure) return;
    view.setFailure(null);
    webNavigate(tabId, failure.url).catch((e) => toast("error", errorText(e)));
  };

  const submitAddress = () => {
    const url = addressRule(view.address);
    if (url === "") return;
    webNavigate(tabId, url).catch((e) => toast("error", errorText(e)));
  };

  const actions = web?.actions ?? [];
  const onActions = (button: HTMLElement) => {
    if (actions.length === 1) {
      void runAction(actions[0] as WebAction, false);
      return;
    }
    const r = button.getBoundingClientRect();
    ui().openMenu(
      r.left,
      r.bottom,
      actions.map((a) => ({ label: a.name, action: () => void runAction(a, false) })),
    );
  };

  const coveredHere = covered && visible;
  return (
    <div
      className="web-pane"
      data-web-tab={tabId}
      data-status={status}
      data-shown={shown ? "yes" : "no"}
    >
      <WebToolbar
        tabId={tabId}
        connected={connected}
        loading={view.loading}
        failed={failure !== null}
        retryFailed={retryFailed}
        ignoreCertErrors={web?.ignoreCertErrors === true}
        address={view.address}
        setAddress={view.setAddress}
        submitAddress={submitAddress}
        zoom={view.zoom}
        setPaneZoom={setPaneZoom}
        actions={actions}
        onActions={onActions}
        pageUrl={view.pageUrl}
      />
      <div className="web-body">
        <div className="web-area" ref={area} data-web-area={tabId} />
        {hasMessage(status, failure, coveredHere) && (
          <div className="web-state">
            <WebMessage
              tabId={tabId}
              status={status}
              error={tab.error}
              url={web?.url ?? ""}
              failure={failure}
              retryFailed={retryFailed}
              covered={coveredHere}
            />
          </div>
        )}
      </div>
    </div>
  );
}
