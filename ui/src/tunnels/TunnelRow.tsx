// One tunnel's row in the tunnel manager: status, what it forwards and via which
// connection, and its buttons.
import { ArrowDown, ArrowUp, MoreHorizontal, Pencil, Play, Square } from "lucide-react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { findConnection } from "../connections/jumpChain";
import type { Tunnel } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { kMissingCommandText } from "../ipc/invoke";
import { type MenuItem, ui } from "../shell/uiStore";
import { type TunnelState, useTabStore } from "../tabs/tabStore";
import { type Project, type WorkspaceDoc, useWorkspaceStore } from "../workspace/workspaceStore";
import { tunnelRowLine } from "./rowLine";
import { type StartStop, running, tunnelMenu } from "./tunnelMenus";
import type { Drag } from "./useTunnelDrag";

export interface TunnelRowProps {
  workspace: WorkspaceDoc;
  project: Project;
  tunnel: Tunnel;
  /** The folder the row stands in. */
  parent: string | null;
  depth: number;
  first: boolean;
  last: boolean;
  state: TunnelState | undefined;
  can: StartStop;
  onDrag(drag: Drag): void;
  onMenu(e: ReactMouseEvent, items: MenuItem[]): void;
}

export function TunnelRow(props: TunnelRowProps) {
  const { workspace, project, tunnel: t, parent, depth, first, last, state, can } = props;
  const { onDrag, onMenu } = props;
  const ws = useWorkspaceStore.getState();
  const tabs = useTabStore.getState();
  const status = state?.status ?? "stopped";
  const conn = findConnection(workspace, t.sshConnectionId);
  const connName = conn ? conn.name : translateUi("(conexão removida)");
  return (
    <div
      className="tunnel-row"
      style={{ paddingLeft: 6 + 14 * depth + 14 }}
      data-tunnel-target="1"
      data-project={project.id}
      data-folder={parent ?? ""}
      data-before={t.id}
      data-tunnel-id={t.id}
      onPointerDown={(e) =>
        e.button === 0 &&
        !(e.target as HTMLElement).closest("button") &&
        onDrag({
          project: project.id,
          kind: "tunnel",
          id: t.id,
          name: t.name,
          x: e.clientX,
          y: e.clientY,
          active: false,
        })
      }
      onContextMenu={(e) => onMenu(e, tunnelMenu(project, t, can))}
    >
      <span className={`status-dot tunnel-${status}`} title={state?.error} />
      <div className="tunnel-text">
        <div>
          <strong>{t.name}</strong>
          {status === "reconnecting" && (
            <span className="badge">{translateUi("reconectando…")}</span>
          )}
          {t.startWithConnection && (
            <span
              className="badge"
              title={translateUi(
                "Sobe junto com o terminal de {conexao} (configurado na aba Túneis da conexão).",
                { conexao: `"${connName}"` },
              )}
            >
              auto
            </span>
          )}
        </div>
        <div className="muted" title={tunnelRowLine(t, connName)}>
          {tunnelRowLine(t, connName)}
        </div>
        {/* Running, yet refused by the server: its clients get nothing through. */}
        {running(status) && state?.error && (
          <div className="tunnel-refusal" data-testid="tunnel-refusal" role="alert">
            {state.error}
          </div>
        )}
      </div>
      <span className="spacer" />
      <button
        type="button"
        className="icon-button"
        title={translateUi("Mover para cima")}
        disabled={first}
        onClick={() => ws.moveTunnel(project.id, t.id, -1)}
      >
        <ArrowUp size={14} />
      </button>
      <button
        type="button"
        className="icon-button"
        title={translateUi("Mover para baixo")}
        disabled={last}
        onClick={() => ws.moveTunnel(project.id, t.id, 1)}
      >
        <ArrowDown size={14} />
      </button>
      {running(status) ? (
        <button
          type="button"
          className="icon-button"
          title={can.stop ? translateUi("Parar") : translateUi(kMissingCommandText)}
          disabled={!can.stop}
          onClick={() => void tabs.stopTunnel(t.id)}
        >
          <Square size={14} />
        </button>
      ) : (
        <button
          type="button"
          className="icon-button"
          title={can.start ? translateUi("Iniciar") : translateUi(kMissingCommandText)}
          disabled={!can.start}
          onClick={() => void tabs.startTunnel(project.id, t.id)}
        >
          <Play size={14} />
        </button>
      )}
      <button
        type="button"
        className="icon-button"
        title={translateUi("Editar")}
        onClick={() =>
          ui().openDialog({
            type: "tunnel",
            props: { projectId: project.id, tunnelId: t.id },
          })
        }
      >
        <Pencil size={14} />
      </button>
      <button
        type="button"
        className="icon-button"
        title={translateUi("Mais opções")}
        onClick={(e) => onMenu(e, tunnelMenu(project, t, can))}
      >
        <MoreHorizontal size={14} />
      </button>
    </div>
  );
}
