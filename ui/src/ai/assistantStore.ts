// The assistant's conversation and its agent loop: send the history to the provider, run the
// tools it asks for (with the user's approvals), feed the results back, at most 25 steps.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { translateUi } from "../i18n/translate";
import type { Secret } from "../connections/types";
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
import type { ApprovalAnswer, ApprovalRequest, ToolContext, ToolResult } from "./toolTypes";
import type { AiSettings } from "./settings";
import { ASSISTANT_SYSTEM_PROMPT } from "./prompts";

export const MAX_AGENT_STEPS = 25;

export type ToolStatus = "running" | "awaiting" | "done" | "error" | "denied";

export type ChatItem =
  | { kind: "user" | "assistant" | "error"; id: string; text: string }
  | {
      kind: "tool";
      id: string;
      name: string;
      title: string;
      status: ToolStatus;
      approval?: ApprovalRequest;
      output?: string;
      source?: string;
    };

export type ToolItem = Extract<ChatItem, { kind: "tool" }>;

export interface RelayedCall {
  callId: string;
  name: string;
  arguments?: Record<string, unknown> | null;
  client?: string | null;
}

export interface AssistantDeps {
  settings(): AiSettings | null;
  request(
    provider: AiProviderId,
    baseUrl: string,
    body: unknown,
    beta: string | null,
  ): Promise<unknown>;
  /** The tools offered to the model, and the run of one call of them. */
  tools: readonly ToolSpec[];
  runTool(call: ToolCall, ctx: ToolContext): Promise<ToolResult>;
  closeAll(): Promise<unknown>;
  /** Brings the panel forward for a relayed call's approval. */
  attention(): void;
}

export interface AssistantState {
  items: ChatItem[];
  busy: boolean;
  external: number;
  send(text: string): Promise<void>;
  stop(): void;
  reset(): void;
  answer(itemId: string, answer: ApprovalAnswer): void;
  runExternal(call: RelayedCall): Promise<{ text: string; isError: boolean }>;
}

const kRefused: ApprovalAnswer = { ok: false };
const errText = (e: unknown) =>
  e instanceof Error ? e.message : typeof e === "string" ? e : String(e);

export function createAssistant(deps: AssistantDeps) {
  // The conversation: page memory only.
  let history: ProviderMessage[] = [];
  let historyProvider: AiProviderId | null = null;
  let stopFlag = false;
  let stopHooks: Array<() => void> = [];
  let fallbackRejected = false;
  const pending = new Map<string, (a: ApprovalAnswer) => void>();
  const sessionAllowed = new Set<string>();
  const typedSecrets = new Map<string, Secret>();
  const externalHooks = new Set<() => void>();
  let nextId = 1;
  const newId = () => `ai-${nextId++}`;

  const store = createStore<AssistantState>()((set, get) => {
    const add = (item: ChatItem) => set((s) => ({ items: [...s.items, item] }));
    const patch = (id: string, change: Partial<ToolItem>) =>
      set((s) => ({
        items: s.items.map((it) =>
          it.id === id && it.kind === "tool" ? { ...it, ...change } : it,
        ),
      }));
    const addError = (text: string) => add({ kind: "error", id: newId(), text });

    /** Sets the item awaiting and waits for the panel's answer (or a stop). */
    const waitForAnswer = (itemId: string, request: ApprovalRequest) =>
      new Promise<ApprovalAnswer>((resolve) => {
        patch(itemId, { status: "awaiting", approval: request });
        pending.set(itemId, (a) => {
          pending.delete(itemId);
          resolve(a);
        });
      });

    const runCall = async (call: ToolCall, userText: string): Promise<ToolResultRecord> => {
      const itemId = newId();
      add({ kind: "tool", id: itemId, name: call.name, title: call.name, status: "running" });
      let denied = false;
      const ctx: ToolContext = {
        ask: async (request) => {
          if (stopFlag) {
            denied = true;
            patch(itemId, { status: "denied", approval: request });
            return kRefused;
          }
          const answer = await waitForAnswer(itemId, request);
          if (answer.ok) patch(itemId, { status: "running" });
          else {
            denied = true;
            patch(itemId, { status: "denied" });
          }
          return answer;
        },
        progress: (title) => patch(itemId, { title }),
        stopped: () => stopFlag,
        onStop: (hook) => void stopHooks.push(hook),
        sessionAllowed,
        typedSecrets,
        requestText: userText,
      };
      let result: ToolResult;
      try {
        result = await deps.runTool(call, ctx);
      } catch (e) {
        result = { content: errText(e), isError: true };
      }
      const isError = result.isError === true;
      patch(itemId, {
        status: denied ? "denied" : isError ? "error" : "done",
        output: result.content,
        ...(result.title !== undefined ? { title: result.title } : {}),
      });
      return { id: call.id, content: result.content, isError };
    };

    const loop = async (settings: AiSettings, userText: string) => {
      const provider = settings.provider;
      for (let step = 0; step < MAX_AGENT_STEPS && !stopFlag;) {
        const fallback =
          !fallbackRejected && canUseServerFallback(provider, settings.baseUrl, settings.model);
        const { body, beta } = buildProviderRequest(provider, {
          model: settings.model,
          system: ASSISTANT_SYSTEM_PROMPT,
          tools: deps.tools,
          history,
          fallback,
        });
        let raw: unknown;
        try {
          raw = await deps.request(provider, settings.baseUrl, body, beta);
        } catch (e) {
          const text = errText(e);
          if (fallback && /fallback/i.test(text)) {
            // The same step again, without it, and never again in this page.
            fallbackRejected = true;
            continue;
          }
          addError(text);
          return;
        }
        if (stopFlag) return;
        const reply = parseProviderReply(provider, raw);
        history.push(reply.message);
        if (reply.text !== "") add({ kind: "assistant", id: newId(), text: reply.text });
        if (reply.stop === "refusal") {
          addError(
            translateUi("O provedor de IA recusou este pedido. Reformule ou tente outro modelo."),
          );
          return;
        }
        if (reply.toolCalls.length === 0) {
          if (reply.stop === "max_tokens")
            addError(translateUi("A resposta foi cortada (limite de tamanho)."));
          return;
        }
        const results: ToolResultRecord[] = [];
        for (const call of reply.toolCalls) {
          if (stopFlag) {
            results.push({ id: call.id, content: "Interrompido pelo usuário.", isError: true });
            continue;
          }
          results.push(await runCall(call, userText));
        }
        history.push(...providerToolResults(provider, results));
        if (stopFlag) return;
        if (step === MAX_AGENT_STEPS - 1) {
          addError(
            translateUi("Muitos passos seguidos; parei aqui. Peça para continuar se quiser."),
          );
          return;
        }
        step++;
      }
    };

    const refuseAll = () => {
      for (const deliver of [...pending.values()]) deliver(kRefused);
    };

    return {
      items: [],
      busy: false,
      external: 0,

      async send(text) {
        const settings = deps.settings();
        const trimmed = text.trim();
        if (!settings || !settings.enabled || get().busy || trimmed === "") return;
        if (historyProvider !== settings.provider) history = [];
        historyProvider = settings.provider;
        stopFlag = false;
        stopHooks = [];
        add({ kind: "user", id: newId(), text: trimmed });
        history.push({ role: "user", content: trimmed });
        set({ busy: true });
        try {
          await loop(settings, trimmed);
        } finally {
          if (stopFlag) addError(translateUi("Parado."));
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
        history = [];
        historyProvider = null;
        sessionAllowed.clear();
        typedSecrets.clear();
        void deps.closeAll().catch(() => undefined);
        set({ items: [] });
      },

      answer(itemId, answer) {
        pending.get(itemId)?.(answer);
      },

      async runExternal(call) {
        const itemId = newId();
        const source = call.client ? `MCP · ${call.client}` : "MCP";
        add({
          kind: "tool",
          id: itemId,
          name: call.name,
          title: call.name,
          status: "running",
          source,
        });
        set((s) => ({ external: s.external + 1 }));
        let stopped = false;
        let denied = false;
        const hooks: Array<() => void> = [];
        const ctx: ToolContext = {
          ask: async (request) => {
            const waiting = waitForAnswer(itemId, request);
            deps.attention();
            const answer = await waiting;
            if (!answer.ok) {
              denied = true;
              stopped = true;
              for (const hook of hooks) hook();
              patch(itemId, { status: "denied" });
            } else patch(itemId, { status: "running" });
            return answer;
          },
          progress: (title) => patch(itemId, { title }),
          stopped: () => stopped,
          onStop: (hook) => {
            const wrapped = () => {
              stopped = true;
              hook();
            };
            hooks.push(wrapped);
            externalHooks.add(wrapped);
          },
          sessionAllowed,
          typedSecrets,
          requestText: `(${source})`,
        };
        let result: ToolResult;
        try {
          result = await deps.runTool(
            { id: call.callId, name: call.name, input: call.arguments ?? {} },
            ctx,
          );
        } catch (e) {
          result = { content: errText(e), isError: true };
        }
        for (const hook of hooks) externalHooks.delete(hook);
        set((s) => ({ external: Math.max(0, s.external - 1) }));
        const isError = result.isError === true;
        patch(itemId, {
          status: denied ? "denied" : isError ? "error" : "done",
          output: result.content,
          ...(result.title !== undefined ? { title: result.title } : {}),
        });
        return { text: result.content, isError };
      },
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
