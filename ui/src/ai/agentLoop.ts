// The assistant's agent loop: send the history to the provider, run the tools it asks for,
// feed the results back, at most MAX_AGENT_STEPS steps.
import { translateUi } from "../i18n/translate";
import {
  type AiProviderId,
  type ProviderMessage,
  type ToolCall,
  type ToolResultRecord,
  type ToolSpec,
  buildProviderRequest,
  canUseServerFallback,
  parseProviderReply,
  providerToolResults,
} from "./providers";
import type { AiSettings } from "./settings";
import { ASSISTANT_SYSTEM_PROMPT } from "./prompts";
import { type ChatItems, errText } from "./chatItems";

export const MAX_AGENT_STEPS = 25;

/** What the loop keeps across the conversation's turns. */
export interface Conversation {
  history: ProviderMessage[];
  /** The provider refused its server-side fallback once: never again in this page. */
  fallbackRejected: boolean;
  stopped(): boolean;
}

export interface LoopDeps {
  /** `requestId` names the request for a cancel while it is in flight. */
  request(
    provider: AiProviderId,
    baseUrl: string,
    body: unknown,
    beta: string | null,
    requestId?: string,
  ): Promise<unknown>;
  tools: readonly ToolSpec[];
  runCall(call: ToolCall): Promise<ToolResultRecord>;
}

export async function runAgentLoop(
  conv: Conversation,
  deps: LoopDeps,
  items: ChatItems,
  settings: AiSettings,
) {
  const provider = settings.provider;
  for (let step = 0; step < MAX_AGENT_STEPS && !conv.stopped();) {
    const fallback =
      !conv.fallbackRejected && canUseServerFallback(provider, settings.baseUrl, settings.model);
    const { body, beta } = buildProviderRequest(provider, {
      model: settings.model,
      system: ASSISTANT_SYSTEM_PROMPT,
      tools: deps.tools,
      history: conv.history,
      fallback,
    });
    let raw: unknown;
    try {
      raw = await deps.request(provider, settings.baseUrl, body, beta);
    } catch (e) {
      // A Stop ended the request: its "cancelled" is no error of the conversation.
      if (conv.stopped()) return;
      const text = errText(e);
      if (fallback && /fallback/i.test(text)) {
        // The same step again, without it.
        conv.fallbackRejected = true;
        continue;
      }
      items.addError(text);
      return;
    }
    if (conv.stopped()) return;
    const reply = parseProviderReply(provider, raw);
    conv.history.push(reply.message);
    if (reply.text !== "") items.add({ kind: "assistant", id: items.newId(), text: reply.text });
    if (reply.stop === "refusal") {
      items.addError(
        translateUi("O provedor de IA recusou este pedido. Reformule ou tente outro modelo."),
      );
      return;
    }
    if (reply.toolCalls.length === 0) {
      if (reply.stop === "max_tokens")
        items.addError(translateUi("A resposta foi cortada (limite de tamanho)."));
      return;
    }
    const results: ToolResultRecord[] = [];
    for (const call of reply.toolCalls) {
      if (conv.stopped()) {
        results.push({ id: call.id, content: "Interrompido pelo usuário.", isError: true });
        continue;
      }
      results.push(await deps.runCall(call));
    }
    conv.history.push(...providerToolResults(provider, results));
    if (conv.stopped()) return;
    if (step === MAX_AGENT_STEPS - 1) {
      items.addError(
        translateUi("Muitos passos seguidos; parei aqui. Peça para continuar se quiser."),
      );
      return;
    }
    step++;
  }
}
