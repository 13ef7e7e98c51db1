// Plugs the assistant into the shell: its conversation with the window's tools, and the panel.
import "../assistant/ai.css";
import { AiPanel } from "../assistant/AiPanel";
import { installAssistant } from "../ai/assistantStore";
import { ASSISTANT_TOOLS, mcpServed, runAssistantTool } from "../assistant/toolTable";
import { type McpCallEvent, relayMcpCall } from "../assistant/mcpRelay";
import { readAiSettings } from "../ai/settings";
import { windowToolEnv } from "../assistant/toolEnv";
import { aiCloseAll } from "../ipc/ai";
import { aiCancel, aiRequest } from "../ipc/commands";
import { shell } from "../ipc/shell";
import { provideShellAction } from "../shell/actions";
import { fillSlot } from "../shell/slots";
import { ui, useUiStore } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";

let registered = false;

export function registerAi(): void {
  if (registered) return;
  registered = true;
  const env = windowToolEnv();
  const store = installAssistant({
    settings: () => {
      const ws = useWorkspaceStore.getState().workspace;
      return ws ? readAiSettings(ws.settings.ai) : null;
    },
    request: (provider, baseUrl, body, beta, requestId) =>
      aiRequest(provider, baseUrl, body, beta, requestId),
    cancelRequest: (requestId) => void aiCancel(requestId).catch(() => undefined),
    tools: ASSISTANT_TOOLS,
    runTool: (call, ctx) => runAssistantTool(call, ctx, env),
    closeAll: () => aiCloseAll(),
    attention: () => {
      ui().toggleAi(true);
      void shell.requestAttention().catch(() => undefined);
    },
  });
  // Closing the panel stops the turn it showed, its request in flight included.
  useUiStore.subscribe((s, before) => {
    if (before.aiOpen && !s.aiOpen) store.getState().stop();
  });
  fillSlot("aiPanel", AiPanel);
  provideShellAction("aiPanel", (on?: boolean) => ui().toggleAi(on));
  provideShellAction("mcpCall", (call: McpCallEvent) => relayMcpCall(call));
  provideShellAction("mcpTools", mcpServed);
}
