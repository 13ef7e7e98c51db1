// Running tunnels: their states as the back end reports them, started by hand or by the tabs
// that need them, with the passwords typed for them.
import { findConnection, resolveJumpChain, withJumpChain } from "../../connections/jumpChain";
import { connectionSummary } from "../../connections/summary";
import { needsPassword } from "../../connections/password";
import type { ConnectionNode, Secret, Tunnel } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { commandsAvailable } from "../../ipc/availableStore";
import { tunnelListActive, tunnelStart, tunnelStop } from "../../ipc/commands";
import { errorKind, errorText } from "../../ipc/invoke";
import { toast } from "../../shell/uiStore";
import { askPasswordIfMissing } from "./passwords";
import type { TabSlice, TunnelState, TunnelStatus } from "./types";
import { workspace } from "./view";

export interface TunnelsSlice {
  tunnels: Record<string, TunnelState>;

  syncActiveTunnels(): Promise<void>;
  applyTunnelStatus(event: {
    tunnelId?: string;
    status?: TunnelStatus;
    error?: string;
    sessionId?: string;
  }): void;
  setTunnelState(id: string, state: TunnelState): void;
  startTunnel(projectId: string, tunnelId: string): Promise<void>;
  stopTunnel(tunnelId: string): Promise<void>;
  /** A tab that needs the tunnel: started unless it runs; stopped with its last user when asked. */
  startTunnelForTab(
    tabId: string,
    projectId: string,
    tunnelId: string,
    stopOnClose: boolean,
  ): Promise<void>;
}

// Passwords typed for tunnels live in memory until the page closes or a start is refused.
const tunnelPasswords = new Map<string, Secret>();
// Tabs using each tunnel, and the tunnels a tab started (true: stop with the last user).
const tunnelUsers = new Map<string, Set<string>>();
const startedByTab = new Map<string, boolean>();

/** A tab closes: `stop` gets each tunnel it was the last user of and had started to stop. */
export function releaseTabTunnels(tabId: string, stop: (tunnelId: string) => void): void {
  for (const [tunnelId, users] of [...tunnelUsers]) {
    if (!users.delete(tabId) || users.size > 0) continue;
    tunnelUsers.delete(tunnelId);
    if (startedByTab.get(tunnelId) === true) stop(tunnelId);
    startedByTab.delete(tunnelId);
  }
}

export function forgetTunnelMemory(): void {
  tunnelPasswords.clear();
  tunnelUsers.clear();
  startedByTab.clear();
}

export const createTunnelsSlice: TabSlice<TunnelsSlice> = (set, get) => {
  async function launchTunnel(projectId: string, tunnelId: string) {
    const ws = workspace();
    const project = ws?.projects.find((p) => p.id === projectId);
    const tunnel = (project?.tunnels as Tunnel[] | undefined)?.find((t) => t.id === tunnelId);
    if (!ws || !project || !tunnel) return;
    // Without the back end's tunnels nothing is asked and nothing fails (a connection's
    // "start with" tunnels come here too).
    if (!commandsAvailable(["tunnel_start"])) return;
    const conn = findConnection(ws, tunnel.sshConnectionId);
    if (!conn) {
      toast("error", translateUi("A conexão SSH deste túnel não existe mais."));
      return;
    }
    let hops: ConnectionNode[] = [];
    try {
      hops = resolveJumpChain(ws, conn);
    } catch {
      hops = [];
    }
    const ask = async (node: ConnectionNode, hop: boolean) => {
      if (!needsPassword(node) || tunnelPasswords.has(node.id)) return true;
      const got = await askPasswordIfMissing(
        node,
        hop ? translateUi("Senha do jump host") : translateUi("Senha para o túnel"),
        hop
          ? translateUi('Senha para {destino} (jump host do túnel "{nome}")', {
              destino: connectionSummary(node),
              nome: tunnel.name,
            })
          : translateUi('Senha para {destino} (túnel "{nome}")', {
              destino: connectionSummary(node),
              nome: tunnel.name,
            }),
      );
      if (got === "cancelled") return false;
      if (got) tunnelPasswords.set(node.id, got);
      return true;
    };
    if (!(await ask(conn, false))) return;
    for (const hop of hops) if (!(await ask(hop, true))) return;
    get().setTunnelState(tunnelId, { status: "starting" });
    const hopSecrets = Object.fromEntries(
      hops
        .filter((h) => tunnelPasswords.has(h.id))
        .map((h) => [h.id, tunnelPasswords.get(h.id) as Secret]),
    );
    try {
      const connection = withJumpChain(ws, conn, hopSecrets);
      await tunnelStart(tunnel, connection, tunnelPasswords.get(conn.id) ?? null);
      if (get().tunnels[tunnelId]?.status === "starting")
        get().setTunnelState(tunnelId, { status: "active" });
    } catch (error) {
      const text = errorText(error);
      get().setTunnelState(tunnelId, { status: "error", error: text });
      toast("error", translateUi('Túnel "{nome}": {erro}', { nome: tunnel.name, erro: text }));
      if (errorKind(error) === "auth_refused") {
        tunnelPasswords.delete(conn.id);
        hops.forEach((h) => tunnelPasswords.delete(h.id));
      }
    }
  }

  return {
    tunnels: {},

    async syncActiveTunnels() {
      let list: Array<{ tunnelId: string; sessionId: string }> = [];
      try {
        list = await tunnelListActive();
      } catch {
        list = [];
      }
      set({
        tunnels: Object.fromEntries(
          list.map((t) => [t.tunnelId, { status: "active" as const, sessionId: t.sessionId }]),
        ),
      });
    },
    applyTunnelStatus(event) {
      if (!event.tunnelId || !event.status) return;
      const state: TunnelState = { status: event.status };
      if (event.error) state.error = event.error;
      if (event.sessionId) state.sessionId = event.sessionId;
      get().setTunnelState(event.tunnelId, state);
      // An error, or a running tunnel the server refuses to forward through.
      if ((event.status === "error" || event.status === "active") && event.error)
        toast("error", translateUi("Túnel: {erro}", { erro: event.error }));
    },
    setTunnelState: (id, state) => set((s) => ({ tunnels: { ...s.tunnels, [id]: state } })),
    async startTunnel(projectId, tunnelId) {
      startedByTab.delete(tunnelId);
      await launchTunnel(projectId, tunnelId);
    },
    async startTunnelForTab(tabId, projectId, tunnelId, stopOnClose) {
      const users = tunnelUsers.get(tunnelId) ?? new Set<string>();
      users.add(tabId);
      tunnelUsers.set(tunnelId, users);
      for (let i = 0; i < 300 && get().tunnels[tunnelId]?.status === "starting"; i++) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const status = get().tunnels[tunnelId]?.status;
      if (status === "active" || status === "reconnecting") return;
      await launchTunnel(projectId, tunnelId);
      startedByTab.set(tunnelId, stopOnClose);
    },
    async stopTunnel(tunnelId) {
      startedByTab.delete(tunnelId);
      try {
        await tunnelStop(tunnelId);
      } catch {
        // already stopped
      }
      get().setTunnelState(tunnelId, { status: "stopped" });
    },
  };
};
