// The passwords a connection needs before its tab opens: its own and each jump host's, asked
// only where none is stored.
import { resolveJumpChain } from "../../connections/jumpChain";
import { needsPassword } from "../../connections/password";
import { connectionSummary } from "../../connections/summary";
import type { ConnectionNode, Secret } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import type { WorkspaceDoc } from "../../workspace/workspaceStore";
import { askPasswordIfMissing } from "./passwords";

export interface ConnectSecrets {
  secret?: Secret;
  jumpSecrets?: Record<string, Secret>;
}

/** What was typed for `node` (of the protocol named `label`) and its jump hosts. */
export async function askConnectSecrets(
  ws: WorkspaceDoc | null | undefined,
  node: ConnectionNode,
  label: string,
): Promise<ConnectSecrets | "cancelled"> {
  let secret: Secret | undefined;
  const jumpSecrets: Record<string, Secret> = {};
  if (needsPassword(node)) {
    const got = await askPasswordIfMissing(
      node,
      translateUi("Senha {protocolo}", { protocolo: translateUi(label) }),
      translateUi("Senha para {destino}", { destino: connectionSummary(node) }),
    );
    if (got === "cancelled") return "cancelled";
    secret = got;
  }
  if (ws) {
    let hops: ConnectionNode[] = [];
    try {
      hops = resolveJumpChain(ws, node);
    } catch {
      hops = [];
    }
    for (const hop of hops) {
      if (!needsPassword(hop)) continue;
      const got = await askPasswordIfMissing(
        hop,
        translateUi("Senha do jump host"),
        translateUi("Senha para {destino} (jump host de {nome})", {
          destino: connectionSummary(hop),
          nome: node.name,
        }),
      );
      if (got === "cancelled") return "cancelled";
      if (got) jumpSecrets[hop.id] = got;
    }
  }
  return { secret, jumpSecrets };
}
