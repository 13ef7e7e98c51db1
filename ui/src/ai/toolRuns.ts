// The two ways a tool call runs in the assistant: asked by the model in the chat (stopped by
// the chat's Stop) or relayed from an MCP client (stopped by its own refusal or by Stop). Both
// share the conversation's grants: the connections allowed and the passwords typed.
import type { Secret } from "../connections/types";
import type { ToolCall } from "./providers";
import type { ApprovalAnswer, ToolContext, ToolResult } from "./toolTypes";
import { type ChatItems, settled } from "./chatItems";

export interface Grants {
  sessionAllowed: Set<string>;
  typedSecrets: Map<string, Secret>;
}

export type RunTool = (call: ToolCall, ctx: ToolContext) => Promise<ToolResult>;

const kRefused: ApprovalAnswer = { ok: false };

/** A call of the model's in the chat; `stopped` is the chat's Stop, `onStop` adds to its hooks. */
export async function runChatCall(
  items: ChatItems,
  runTool: RunTool,
  call: ToolCall,
  chat: { stopped(): boolean; onStop(hook: () => void): void; userText: string; grants: Grants },
) {
  const itemId = items.newId();
  items.add({ kind: "tool", id: itemId, name: call.name, title: call.name, status: "running" });
  let denied = false;
  const ctx: ToolContext = {
    ask: async (request) => {
      if (chat.stopped()) {
        denied = true;
        items.patch(itemId, { status: "denied", approval: request });
        return kRefused;
      }
      const answer = await items.waitForAnswer(itemId, request);
      if (answer.ok) items.patch(itemId, { status: "running" });
      else {
        denied = true;
        items.patch(itemId, { status: "denied" });
      }
      return answer;
    },
    progress: (title) => items.patch(itemId, { title }),
    stopped: chat.stopped,
    onStop: chat.onStop,
    ...chat.grants,
    requestText: chat.userText,
  };
  const result = await settled(runTool, call, ctx);
  const { content, isError } = items.finishTool(itemId, result, denied);
  return { id: call.id, content, isError };
}

export interface RelayedCall {
  callId: string;
  name: string;
  arguments?: Record<string, unknown> | null;
  client?: string | null;
}

/**
 * A call relayed from an MCP client: its card brings the panel forward, a refusal stops it,
 * and Stop reaches it through `stopHooks` while it runs.
 */
export async function runRelayedCall(
  items: ChatItems,
  runTool: RunTool,
  call: RelayedCall,
  relay: {
    attention(): void;
    stopHooks: Set<() => void>;
    grants: Grants;
    /** +1 once the call's item is up, −1 once it has its result (before the item shows it). */
    count(delta: 1 | -1): void;
  },
): Promise<{ text: string; isError: boolean }> {
  const itemId = items.newId();
  const source = call.client ? `MCP · ${call.client}` : "MCP";
  items.add({
    kind: "tool",
    id: itemId,
    name: call.name,
    title: call.name,
    status: "running",
    source,
  });
  relay.count(1);
  let stopped = false;
  let denied = false;
  const hooks: Array<() => void> = [];
  const ctx: ToolContext = {
    ask: async (request) => {
      const waiting = items.waitForAnswer(itemId, request);
      relay.attention();
      const answer = await waiting;
      if (!answer.ok) {
        denied = true;
        stopped = true;
        for (const hook of hooks) hook();
        items.patch(itemId, { status: "denied" });
      } else items.patch(itemId, { status: "running" });
      return answer;
    },
    progress: (title) => items.patch(itemId, { title }),
    stopped: () => stopped,
    onStop: (hook) => {
      const wrapped = () => {
        stopped = true;
        hook();
      };
      hooks.push(wrapped);
      relay.stopHooks.add(wrapped);
    },
    ...relay.grants,
    requestText: `(${source})`,
  };
  const toolCall = { id: call.callId, name: call.name, input: call.arguments ?? {} };
  const result = await settled(runTool, toolCall, ctx);
  for (const hook of hooks) relay.stopHooks.delete(hook);
  relay.count(-1);
  const { content, isError } = items.finishTool(itemId, result, denied);
  return { text: content, isError };
}
