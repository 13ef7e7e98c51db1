// The web tab's toolbar: history, reload, the address, zoom, the connection's page actions and
// the default browser, drawn from two button lists on either side of the address.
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
import type { WebAction } from "../connections/types";
import { type ToolbarButton, ToolbarButtons } from "../components/ToolbarButtons";
import { translateUi } from "../i18n/translate";
import { shell } from "../ipc/shell";
import { webHistory } from "../ipc/web";
import { zoomStep } from "./model";
import { ignore } from "./webView";

export interface WebToolbarProps {
  tabId: string;
  connected: boolean;
  loading: boolean;
  /** After a failed load the view holds a blank page: Reload asks again for what failed. */
  failed: boolean;
  retryFailed(): void;
  ignoreCertErrors: boolean;
  address: string;
  setAddress(text: string): void;
  submitAddress(): void;
  zoom: number;
  setPaneZoom(zoom: number): void;
  actions: readonly WebAction[];
  onActions(button: HTMLElement): void;
  pageUrl: string;
}

export function WebToolbar(p: WebToolbarProps) {
  const off = !p.connected;
  const history = (step: "back" | "forward" | "reload") =>
    void webHistory(p.tabId, step).catch(ignore);
  const before: ToolbarButton[] = [
    {
      key: "back",
      title: translateUi("Voltar"),
      content: <ArrowLeft size={14} />,
      disabled: off,
      onClick: () => history("back"),
    },
    {
      key: "forward",
      title: translateUi("Avançar"),
      content: <ArrowRight size={14} />,
      disabled: off,
      onClick: () => history("forward"),
    },
    {
      key: "reload",
      title: translateUi("Recarregar"),
      content: p.loading ? <Loader2 size={14} className="web-spin" /> : <RotateCw size={14} />,
      data: { loading: p.loading ? "yes" : "no" },
      disabled: off,
      onClick: () => (p.failed ? p.retryFailed() : history("reload")),
    },
  ];
  const single = p.actions.length === 1 ? (p.actions[0] as WebAction) : null;
  const after: ToolbarButton[] = [
    {
      key: "zoom-out",
      title: translateUi("Diminuir zoom"),
      content: <ZoomOut size={14} />,
      disabled: off,
      onClick: () => p.setPaneZoom(zoomStep(p.zoom, -1)),
    },
    {
      key: "zoom-reset",
      className: "web-zoom",
      title: translateUi(
        "Zoom da página, salvo na conexão. Clique para voltar a 100%. Ctrl+roda do mouse muda só até fechar a página.",
      ),
      content: `${Math.round(p.zoom * 100)}%`,
      disabled: off,
      onClick: () => p.setPaneZoom(1),
    },
    {
      key: "zoom-in",
      title: translateUi("Aumentar zoom"),
      content: <ZoomIn size={14} />,
      disabled: off,
      onClick: () => p.setPaneZoom(zoomStep(p.zoom, 1)),
    },
    {
      key: "actions",
      className: "",
      title: translateUi("Ações desta conexão (scripts que rodam na página)"),
      content: (
        <>
          <Play size={14} /> {single ? single.name : translateUi("Ações")}
        </>
      ),
      hidden: p.actions.length === 0,
      disabled: off,
      onClick: (e) => p.onActions(e.currentTarget),
    },
    {
      key: "open-external",
      title: translateUi("Abrir no navegador padrão"),
      content: <ExternalLink size={14} />,
      disabled: p.pageUrl === "",
      onClick: () => void shell.open(p.pageUrl).catch(ignore),
    },
  ];
  return (
    <div className="web-tools">
      <ToolbarButtons buttons={before} actionAttribute />
      {p.ignoreCertErrors && (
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
          p.submitAddress();
        }}
      >
        <input
          type="text"
          data-field="address"
          value={p.address}
          spellCheck={false}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => p.setAddress(e.target.value)}
        />
      </form>
      <ToolbarButtons buttons={after} actionAttribute />
    </div>
  );
}
