// The assistant's tools as the window runs them: the workspace, the back-end commands and the
// password prompt of the connection openers.
import { withJumpChain } from "../connections/jumpChain";
import { connectionSummary } from "../connections/summary";
import { translateUi } from "../i18n/translate";
import { aiAudit, aiExec, aiExecCancel } from "../ipc/ai";
import {
  toolMtrProbe,
  toolNetScan,
  toolPing,
  toolPortCancel,
  toolPortCheck,
  toolResolve,
} from "../ipc/tools";
import { newId } from "../notes/ids";
import { shellAction } from "../shell/actions";
import { askPasswordIfMissing } from "../tabs/store/passwords";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import type { ToolEnv } from "./toolKit";
import { readAiSettings } from "../ai/settings";

export function windowToolEnv(): ToolEnv {
  const ws = () => useWorkspaceStore.getState().workspace ?? null;
  return {
    workspace: ws,
    settings: () => readAiSettings(ws()?.settings.ai),
    allowPermanently: (id) => {
      const now = readAiSettings(ws()?.settings.ai).allowedConnections;
      if (!now.includes(id))
        useWorkspaceStore.getState().updateAiSettings({ allowedConnections: [...now, id] });
    },
    withJumpChain: (node) => {
      const doc = ws();
      return doc ? withJumpChain(doc, node) : node;
    },
    askPassword: (node) =>
      askPasswordIfMissing(
        node,
        translateUi("Senha SSH"),
        translateUi("Senha para {destino} (pedido do assistente de IA)", {
          destino: node.ssh?.host ?? connectionSummary(node),
        }),
      ),
    exec: aiExec,
    execCancel: aiExecCancel,
    audit: aiAudit,
    ping: toolPing,
    portCheck: toolPortCheck,
    netScan: toolNetScan,
    portCancel: toolPortCancel,
    resolve: toolResolve,
    mtrProbe: toolMtrProbe,
    openConnection: (id) => void shellAction("openConnection")?.(id),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    uuid: newId,
  };
}
