// The content of an RDP or VNC tab: the toolbar, the remote desktop and, while there is no
// picture, the state of the connection.
import { Camera, ClipboardType, Keyboard, Maximize2, Minimize2 } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { protocolInfo } from "../connections/catalogue";
import { useLanguageStore } from "../i18n/languageStore";
import { translateUi } from "../i18n/translate";
import { useCommandsAvailable } from "../ipc/availableStore";
import type { DesktopProtocol } from "../ipc/desktop";
import { kMissingCommandText } from "../ipc/invoke";
import type { TabContentProps } from "../shell/tabContent";
import { tabConnection } from "../tabs/store/view";
import { useTabStore } from "../tabs/tabStore";
import { useOverlayCovers } from "../web/overlay";
import { slotOf } from "../web/webView";
import { desktopView } from "./view";

function DesktopPane({ tabId, protocol }: TabContentProps & { protocol: DesktopProtocol }) {
  useLanguageStore((s) => s.lang);
  const host = useRef<HTMLDivElement>(null);
  const [view] = useState(() => desktopView(tabId, protocol));
  const session = view.session;
  const state = useSyncExternalStore(
    (fn) => session.subscribe(fn),
    () => session.view,
  );
  const tab = useTabStore((s) => s.tabs.find((t) => t.id === tabId));
  const active = useTabStore((s) => s.activeId === tabId);
  const visible = useTabStore((s) => slotOf(s, tabId).visible);
  const paneIndex = useTabStore((s) => slotOf(s, tabId).paneIndex);
  const covered = useOverlayCovers();
  const canSnapshot = useCommandsAvailable("save_binary_file");

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    view.attach(el);
    return () => view.detach(el);
  }, [view]);

  const status = tab?.status ?? "connecting";
  const connected = status === "connected";
  useEffect(() => {
    if (!active || !connected) return;
    const frame = requestAnimationFrame(() => view.focus());
    return () => cancelAnimationFrame(frame);
  }, [active, connected, view]);

  // The window draws the picture while nothing of the page's own is over it.
  const pictured = connected && state.desktop !== null && visible && !covered;
  useEffect(() => {
    view.setPictureWanted(pictured);
  }, [view, pictured, paneIndex, state.fit, state.desktop]);
  useEffect(() => {
    if (!pictured) return;
    const place = () => view.picture.place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [view, pictured]);

  if (!tab) return null;
  const node = tabConnection(tab);
  const viewOnly = session.viewOnly;
  const shown = connected && state.desktop !== null;
  const typeTitle = session.kind.typeTitle(state.clipboardReady);
  let message: React.ReactNode = null;
  if (!shown) {
    if (state.unavailable) {
      message = (
        <p className="muted" data-state="unavailable">
          {tab.error}
        </p>
      );
    } else if (status === "connecting" || connected) {
      const label = node ? translateUi(protocolInfo(node.protocol ?? protocol).label) : "";
      message = (
        <p className="muted" data-state="connecting">
          {translateUi("Conectando a {destino}…", {
            destino: node ? `${label} · ${node.name}` : tab.title,
          })}
        </p>
      );
    } else {
      message = (
        <>
          <p
            className={status === "error" ? "desktop-error pre-line" : "muted"}
            data-state={status}
            role={status === "error" ? "alert" : undefined}
          >
            {tab.error || translateUi("Sessão encerrada.")}
          </p>
          <button type="button" onClick={() => void useTabStore.getState().retry(tabId)}>
            {translateUi("Conectar de novo")}
          </button>
        </>
      );
    }
  }
  const ready = connected && !state.unavailable;
  return (
    <div
      className="desktop-pane"
      data-desktop-tab={tabId}
      data-protocol={protocol}
      data-status={status}
      data-shown={shown ? "yes" : "no"}
    >
      <div className="desktop-tools">
        {!viewOnly && (
          <>
            <button
              type="button"
              className="icon-button"
              data-action="ctrl-alt-del"
              title={translateUi("Enviar Ctrl+Alt+Del")}
              disabled={!ready}
              onClick={() => session.ctrlAltDel()}
            >
              <Keyboard size={14} />
            </button>
            <button
              type="button"
              className="icon-button"
              data-action="type-clipboard"
              title={typeTitle}
              disabled={!ready}
              onClick={() => void session.typeClipboard()}
            >
              <ClipboardType size={14} />
            </button>
          </>
        )}
        <button
          type="button"
          className={`icon-button${state.fit ? " on" : ""}`}
          data-action="fit"
          title={
            state.fit ? translateUi("Tamanho real (sem escala)") : translateUi("Ajustar à aba")
          }
          aria-pressed={state.fit}
          disabled={!ready}
          onClick={() => session.toggleFit()}
        >
          {state.fit ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
        </button>
        <button
          type="button"
          className="icon-button"
          data-action="snapshot"
          title={
            canSnapshot
              ? translateUi("Snapshot: salvar imagem PNG da área de trabalho")
              : translateUi(kMissingCommandText)
          }
          disabled={!ready || !canSnapshot || state.desktop === null}
          onClick={() => void session.snapshot()}
        >
          <Camera size={14} />
        </button>
      </div>
      <div className="desktop-body">
        <div className="desktop-host" ref={host} />
        {message && <div className="desktop-state">{message}</div>}
      </div>
    </div>
  );
}

export const RdpPane = ({ tabId }: TabContentProps) => <DesktopPane tabId={tabId} protocol="rdp" />;
export const VncPane = ({ tabId }: TabContentProps) => <DesktopPane tabId={tabId} protocol="vnc" />;
