// The content of a web connection tab: the toolbar and the area a child web view covers. The
// view itself is drawn by the window above this page; the pane measures where it goes, hides
// it while the page's own overlays are up, and runs the connection's page actions.
import {
  ArrowLeft,
  ArrowRight,
  ExternalLink,
  Loader2,
  Play,
  RotateCw,
  ShieldAlert,
  ZoomIn,
  ZoomOut,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { allConnections, findConnection } from "../connections/jumpChain";
import type { WebAction, WebPart } from "../connections/types";
import { useLanguageStore } from "../i18n/languageStore";
import { translateUi } from "../i18n/translate";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import {
  type WebBounds,
  type WebLoadFailure,
  onWebLoadFailed,
  onWebDownload,
  onWebPopup,
  onWebState,
  webBounds,
  webCleanup,
  webClose,
  webHistory,
  webNavigate,
  webOpen,
  webRunScript,
  webZoom,
} from "../ipc/web";
import type { TabContentProps } from "../shell/tabContent";
import { toast, ui } from "../shell/uiStore";
import type { TabState } from "../tabs/store/types";
import { tabConnection } from "../tabs/store/view";
import { useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import {
  actionWindowRule,
  addressRule,
  cleanActionCode,
  dueJobs,
  kPageTitleMax,
  kTabTitleMax,
  kTimerPeriodMs,
  planKey,
  round2,
  timerPlan,
  zoomEventAction,
  zoomStep,
} from "./model";
import { useOverlayCovers } from "./overlay";
import { openCapturedPopup } from "./popups";

const ignore = () => {};

/** Where the tab is shown: in a pane of the current group, focused, and which split pane. */
function slotOf(s: TabState, tabId: string) {
  const tab = s.tabs.find((t) => t.id === tabId);
  const here = (tab?.groupKey ?? null) === s.currentGroup;
  const split = s.layout !== "single";
  const index = split ? s.panes.indexOf(tabId) : s.activeId === tabId ? 0 : -1;
  const visible = here && index >= 0;
  const focused = visible && (split ? s.panes[s.focusedPane] === tabId : true);
  return { visible, focused, paneIndex: split && index >= 0 ? index : null };
}

function projectOf(connectionId: string): string | undefined {
  const ws = useWorkspaceStore.getState().workspace;
  for (const p of ws?.projects ?? []) {
    for (const c of allConnections({ projects: [p] })) if (c.id === connectionId) return p.id;
  }
  return undefined;
}

function measure(el: HTMLElement | null): WebBounds {
  const r = el?.getBoundingClientRect();
  return r
    ? { x: r.left, y: r.top, width: r.width, height: r.height }
    : { x: 0, y: 0, width: 0, height: 0 };
}

const tabNow = (tabId: string) => useTabStore.getState().tabs.find((t) => t.id === tabId);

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

  const status = tab?.status ?? "connecting";
  const connected = status === "connected";
  const shown = visible && !covered && connected && failure === null;
  const shownFocused = shown && focused;
  const shownFocusedRef = useRef(false);
  shownFocusedRef.current = visible && focused;
  const keepActive = web?.keepActive === true;

  // Opening: once per attempt.
  const attempt = tab?.attempt ?? 0;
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
    setAddress(url);
    setPageUrl(url);
    const start = typeof t.zoom === "number" ? t.zoom : typeof w.zoom === "number" ? w.zoom : 1;
    zoomRef.current = start;
    setZoom(start);
    setFailure(null);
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
        openedRef.current = true;
        if (!live) {
          void webClose(tabId).catch(ignore);
          return;
        }
        update(tabId, { status: "connected", sessionId: tabId });
        setOpened((k) => k + 1);
      } catch (e) {
        if (live) update(tabId, { status: "error", error: errorText(e) });
      }
    })();
    return () => {
      live = false;
      openedRef.current = false;
      void webClose(tabId).catch(ignore);
    };
  }, [tabId, attempt]);

  // Placing.
  const place = useCallback(() => {
    if (!openedRef.current) return;
    void webBounds(tabId, measure(area.current), shown, keepActive).catch(ignore);
  }, [tabId, shown, keepActive]);
  useEffect(() => place(), [place, status, paneIndex, opened]);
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
  }, [shownFocused, tabId, opened]);

  // A failed load keeps the address that was asked for, not the blank page left behind.
  useEffect(
    () =>
      onWebLoadFailed((f) => {
        if (f.id !== tabId) return;
        setFailure(f);
        setAddress(f.url);
        setPageUrl(f.url);
      }),
    [tabId],
  );

  // State events of this tab's view.
  useEffect(
    () =>
      onWebState((s) => {
        if (s.id !== tabId) return;
        if (s.url !== null) {
          setAddress(s.url);
          setPageUrl(s.url);
        }
        if (s.loading !== null) {
          loadingRef.current = s.loading;
          setLoading(s.loading);
          if (s.loading) setFailure(null);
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
            zoomRef.current = z;
            setZoom(z);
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
    zoomRef.current = z;
    setZoom(z);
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
    setFailure(null);
    webNavigate(tabId, failure.url).catch((e) => toast("error", errorText(e)));
  };

  const submitAddress = () => {
    const url = addressRule(address);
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

  let message: React.ReactNode = null;
  if (status === "connecting") {
    message = (
      <p className="muted" data-state="connecting">
        {translateUi("Abrindo {url}…", { url: addressRule(web?.url ?? "") })}
      </p>
    );
  } else if (status === "error" || status === "closed") {
    message = (
      <>
        <p className={status === "error" ? "web-error" : "muted"} data-state={status} role="alert">
          {tab.error || translateUi("Página fechada.")}
        </p>
        <button type="button" onClick={() => void useTabStore.getState().retry(tabId)}>
          {translateUi("Abrir de novo")}
        </button>
      </>
    );
  } else if (failure) {
    message = (
      <>
        <p className="web-error pre-line" data-state="load-failed" role="alert">
          {translateUi("Não foi possível abrir {url}: {motivo}", {
            url: failure.url,
            motivo: failure.reason,
          })}
        </p>
        <button type="button" data-action="retry-load" onClick={retryFailed}>
          {translateUi("Tentar de novo")}
        </button>
      </>
    );
  } else if (covered && visible) {
    message = (
      <p className="muted" data-state="covered">
        {translateUi("A página volta quando a janela do Pallwyn fechar.")}
      </p>
    );
  }

  return (
    <div
      className="web-pane"
      data-web-tab={tabId}
      data-status={status}
      data-shown={shown ? "yes" : "no"}
    >
      <div className="web-tools">
        <button
          type="button"
          className="icon-button"
          data-action="back"
          title={translateUi("Voltar")}
          disabled={!connected}
          onClick={() => void webHistory(tabId, "back").catch(ignore)}
        >
          <ArrowLeft size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          data-action="forward"
          title={translateUi("Avançar")}
          disabled={!connected}
          onClick={() => void webHistory(tabId, "forward").catch(ignore)}
        >
          <ArrowRight size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          data-action="reload"
          data-loading={loading ? "yes" : "no"}
          title={translateUi("Recarregar")}
          disabled={!connected}
          onClick={() =>
            // After a failed load the view holds a blank page: reload what was asked for.
            failure ? retryFailed() : void webHistory(tabId, "reload").catch(ignore)
          }
        >
          {loading ? <Loader2 size={14} className="web-spin" /> : <RotateCw size={14} />}
        </button>
        {web?.ignoreCertErrors && (
          <span
            className="web-cert-badge"
            title={translateUi("Esta conexão aceita certificados inválidos")}
          >
            <ShieldAlert size={14} />
          </span>
        )}
        <form
          className="web-address"
          onSubmit={(e) => {
            e.preventDefault();
            submitAddress();
          }}
        >
          <input
            type="text"
            data-field="address"
            value={address}
            spellCheck={false}
            onFocus={(e) => e.currentTarget.select()}
            onChange={(e) => setAddress(e.target.value)}
          />
        </form>
        <button
          type="button"
          className="icon-button"
          data-action="zoom-out"
          title={translateUi("Diminuir zoom")}
          disabled={!connected}
          onClick={() => setPaneZoom(zoomStep(zoom, -1))}
        >
          <ZoomOut size={14} />
        </button>
        <button
          type="button"
          className="web-zoom"
          data-action="zoom-reset"
          title={translateUi(
            "Zoom da página, salvo na conexão. Clique para voltar a 100%. Ctrl+roda do mouse muda só até fechar a página.",
          )}
          disabled={!connected}
          onClick={() => setPaneZoom(1)}
        >
          {`${Math.round(zoom * 100)}%`}
        </button>
        <button
          type="button"
          className="icon-button"
          data-action="zoom-in"
          title={translateUi("Aumentar zoom")}
          disabled={!connected}
          onClick={() => setPaneZoom(zoomStep(zoom, 1))}
        >
          <ZoomIn size={14} />
        </button>
        {actions.length > 0 && (
          <button
            type="button"
            data-action="actions"
            title={translateUi("Ações desta conexão (scripts que rodam na página)")}
            disabled={!connected}
            onClick={(e) => onActions(e.currentTarget)}
          >
            <Play size={14} />{" "}
            {actions.length === 1 ? (actions[0] as WebAction).name : translateUi("Ações")}
          </button>
        )}
        <button
          type="button"
          className="icon-button"
          data-action="open-external"
          title={translateUi("Abrir no navegador padrão")}
          disabled={pageUrl === ""}
          onClick={() => void shell.open(pageUrl).catch(ignore)}
        >
          <ExternalLink size={14} />
        </button>
      </div>
      <div className="web-body">
        <div className="web-area" ref={area} data-web-area={tabId} />
        {message && <div className="web-state">{message}</div>}
      </div>
    </div>
  );
}
