// One tool call of an MCP client, carried through the assistant's approvals and answered back.
import { mcpRespond } from "../ipc/commands";
import { assistant } from "../ai/assistantStore";

export interface McpCallEvent {
  callId?: string;
  name?: string;
  arguments?: Record<string, unknown> | null;
  client?: string | null;
}

const kNoAssistant = "O assistente de IA não está disponível nesta janela.";

export async function relayMcpCall(event: McpCallEvent): Promise<void> {
  if (!event?.callId) return;
  const store = assistant();
  const result = store
    ? await store.getState().runExternal({
        callId: event.callId,
        name: String(event.name ?? ""),
        arguments: event.arguments ?? null,
        client: event.client ?? null,
      })
    : { text: kNoAssistant, isError: true };
  await mcpRespond(event.callId, result).catch(() => undefined);
}
