// Plugs the assistant into the shell: its conversation with the window's tools, and the panel.
import "../assistant/ai.css";
import { AiPanel } from "../assistant/AiPanel";
import { installAssistant } from "../ai/assistantStore";
import { ASSISTANT_TOOLS, mcpServed, runAssistantTool } from "../assistant/toolTable";
import { type McpCallEvent, relayMcpCall } from "../assistant/mcpRelay";
import { readAiSettings } from "../ai/settings";
import { windowToolEnv } from "../assistant/toolEnv";
import { aiCloseAll } from "../ipc/ai";
import { aiRequest } from "../ipc/commands";
import { shell } from "../ipc/shell";
import { provideShellAction } from "../shell/actions";
import { fillSlot } from "../shell/slots";
import { ui } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";

let registered = false;

export function registerAi(): void {
  if (registered) return;
  registered = true;
  const env = windowToolEnv();
  installAssistant({
    settings: () => {
      const ws = useWorkspaceStore.getState().workspace;
      return ws ? readAiSettings(ws.settings.ai) : null;
    },
    request: (provider, baseUrl, body, beta) => aiRequest(provider, baseUrl, body, beta),
    tools: ASSISTANT_TOOLS,
    runTool: (call, ctx) => runAssistantTool(call, ctx, env),
    closeAll: () => aiCloseAll(),
    attention: () => {
      ui().toggleAi(true);
      void shell.requestAttention().catch(() => undefined);
    },
  });
  fillSlot("aiPanel", AiPanel);
  provideShellAction("aiPanel", (on?: boolean) => ui().toggleAi(on));
  provideShellAction("mcpCall", (call: McpCallEvent) => relayMcpCall(call));
  provideShellAction("mcpTools", mcpServed);
}
