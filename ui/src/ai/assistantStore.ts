// The assistant's conversation as a store: the chat's items, sending a turn through the agent
// loop, Stop, reset, the approvals' answers and the calls relayed from MCP clients.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { translateUi } from "../i18n/translate";
import type { AiProviderId, ToolCall, ToolSpec } from "./providers";
import type { ApprovalAnswer, ToolContext, ToolResult } from "./toolTypes";
import type { AiSettings } from "./settings";
import { type Conversation, type LoopDeps, MAX_AGENT_STEPS, runAgentLoop } from "./agentLoop";
import { type ChatItem, type ToolItem, type ToolStatus, chatItems } from "./chatItems";
import { type Grants, type RelayedCall, runChatCall, runRelayedCall } from "./toolRuns";

export { MAX_AGENT_STEPS };
export type { ChatItem, RelayedCall, ToolItem, ToolStatus };

export interface AssistantDeps {
  settings(): AiSettings | null;
  request: LoopDeps["request"];
  /** Ends the provider request of this id in flight (Stop, the panel closed). */
  cancelRequest(requestId: string): void;
  /** The tools offered to the model, and the run of one call of them. */
  tools: readonly ToolSpec[];
  runTool(call: ToolCall, ctx: ToolContext): Promise<ToolResult>;
  closeAll(): Promise<unknown>;
  /** Brings the panel forward for a relayed call's approval. */
  attention(): void;
}

export interface AssistantState {
  items: ChatItem[];
  /** Items no longer kept, oldest first, past MAX_CHAT_ITEMS. */
  omitted: number;
  busy: boolean;
  external: number;
  send(text: string): Promise<void>;
  stop(): void;
  reset(): void;
  answer(itemId: string, answer: ApprovalAnswer): void;
  runExternal(call: RelayedCall): Promise<{ text: string; isError: boolean }>;
}

const kRefused: ApprovalAnswer = { ok: false };

export function createAssistant(deps: AssistantDeps) {
  // The conversation: page memory only.
  let historyProvider: AiProviderId | null = null;
  let stopFlag = false;
  let stopHooks: Array<() => void> = [];
  const conv: Conversation = { history: [], fallbackRejected: false, stopped: () => stopFlag };
  const pending = new Map<string, (a: ApprovalAnswer) => void>();
  const grants: Grants = { sessionAllowed: new Set(), typedSecrets: new Map() };
  const externalHooks = new Set<() => void>();
  let nextRequest = 1;
  // Each request of a turn can be ended by Stop while the provider still answers.
  const cancellable: LoopDeps["request"] = (provider, baseUrl, body, beta) => {
    const requestId = `ai-request-${nextRequest++}`;
    const hook = () => deps.cancelRequest(requestId);
    stopHooks.push(hook);
    return deps.request(provider, baseUrl, body, beta, requestId).finally(() => {
      stopHooks = stopHooks.filter((h) => h !== hook);
    });
  };

  const store = createStore<AssistantState>()((set, get) => {
    const items = chatItems(set, pending);
    const refuseAll = () => {
      for (const deliver of [...pending.values()]) deliver(kRefused);
    };

    return {
      items: [],
      omitted: 0,
      busy: false,
      external: 0,

      async send(text) {
        const settings = deps.settings();
        const trimmed = text.trim();
        if (!settings || !settings.enabled || get().busy || trimmed === "") return;
        if (historyProvider !== settings.provider) conv.history = [];
        historyProvider = settings.provider;
        stopFlag = false;
        stopHooks = [];
        items.add({ kind: "user", id: items.newId(), text: trimmed });
        conv.history.push({ role: "user", content: trimmed });
        set({ busy: true });
        const chat = {
          stopped: () => stopFlag,
          onStop: (hook: () => void) => void stopHooks.push(hook),
          userText: trimmed,
          grants,
        };
        try {
          await runAgentLoop(
            conv,
            {
              request: cancellable,
              tools: deps.tools,
              runCall: (call) => runChatCall(items, deps.runTool, call, chat),
            },
            items,
            settings,
          );
        } finally {
          if (stopFlag) items.addNotice(translateUi("Parado."));
          set({ busy: false });
        }
      },

      stop() {
        const { busy, external } = get();
        if (!busy && external === 0) return;
        if (busy) stopFlag = true;
        for (const hook of stopHooks) hook();
        for (const hook of [...externalHooks]) hook();
        refuseAll();
      },

      reset() {
        get().stop();
        conv.history = [];
        historyProvider = null;
        grants.sessionAllowed.clear();
        grants.typedSecrets.clear();
        void deps.closeAll().catch(() => undefined);
        set({ items: [], omitted: 0 });
      },

      answer(itemId, answer) {
        pending.get(itemId)?.(answer);
      },

      runExternal: (call) =>
        runRelayedCall(items, deps.runTool, call, {
          attention: deps.attention,
          stopHooks: externalHooks,
          grants,
          count: (delta) => set((s) => ({ external: Math.max(0, s.external + delta) })),
        }),
    };
  });
  return store;
}

export type AssistantStore = ReturnType<typeof createAssistant>;

let shared: AssistantStore | null = null;

/** The window's one assistant; made by the registration with the window's own deps. */
export function installAssistant(deps: AssistantDeps): AssistantStore {
  shared = createAssistant(deps);
  return shared;
}

export function assistant(): AssistantStore | null {
  return shared;
}

export function useAssistant<T>(store: AssistantStore, pick: (s: AssistantState) => T): T {
  return useStore(store, pick);
}
