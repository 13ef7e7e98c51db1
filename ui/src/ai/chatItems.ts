// The conversation's items as the assistant store changes them: add one, patch a tool's, and
// set a tool's approval card and wait for the panel's answer.
import type { ApprovalAnswer, ApprovalRequest, ToolContext, ToolResult } from "./toolTypes";
import type { ToolCall } from "./providers";

export type ToolStatus = "running" | "awaiting" | "done" | "error" | "denied";

export type ChatItem =
  // A notice is neutral news of the program's own, such as a stop the user asked for.
  | { kind: "user" | "assistant" | "error" | "notice"; id: string; text: string }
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

type SetItems = (change: (s: { items: ChatItem[] }) => { items: ChatItem[] }) => void;

export const errText = (e: unknown) =>
  e instanceof Error ? e.message : typeof e === "string" ? e : String(e);

/** Runs a tool call; a thrown error is the call's error. */
export async function settled(
  run: (call: ToolCall, ctx: ToolContext) => Promise<ToolResult>,
  call: ToolCall,
  ctx: ToolContext,
): Promise<ToolResult> {
  try {
    return await run(call, ctx);
  } catch (e) {
    return { content: errText(e), isError: true };
  }
}

export function chatItems(set: SetItems, pending: Map<string, (a: ApprovalAnswer) => void>) {
  let nextId = 1;
  const newId = () => `ai-${nextId++}`;
  const add = (item: ChatItem) => set((s) => ({ items: [...s.items, item] }));
  const patch = (id: string, change: Partial<ToolItem>) =>
    set((s) => ({
      items: s.items.map((it) => (it.id === id && it.kind === "tool" ? { ...it, ...change } : it)),
    }));
  return {
    newId,
    add,
    patch,
    addError: (text: string) => add({ kind: "error", id: newId(), text }),
    addNotice: (text: string) => add({ kind: "notice", id: newId(), text }),

    /** Sets the item awaiting and waits for the panel's answer (or a stop). */
    waitForAnswer: (itemId: string, request: ApprovalRequest) =>
      new Promise<ApprovalAnswer>((resolve) => {
        patch(itemId, { status: "awaiting", approval: request });
        pending.set(itemId, (a) => {
          pending.delete(itemId);
          resolve(a);
        });
      }),

    /** Ends a tool's item denied, failed or done, with the call's output. */
    finishTool(itemId: string, result: ToolResult, denied: boolean) {
      const isError = result.isError === true;
      patch(itemId, {
        status: denied ? "denied" : isError ? "error" : "done",
        output: result.content,
        ...(result.title !== undefined ? { title: result.title } : {}),
      });
      return { content: result.content, isError };
    },
  };
}

export type ChatItems = ReturnType<typeof chatItems>;
