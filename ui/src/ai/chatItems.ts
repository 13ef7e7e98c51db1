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

/** The panel keeps the newest this many items; older ones are counted in `omitted`. */
export const MAX_CHAT_ITEMS = 200;

interface ItemsState {
  items: ChatItem[];
  omitted: number;
}
type SetItems = (change: (s: ItemsState) => Partial<ItemsState>) => void;

// The items after `item` is added: never more than MAX_CHAT_ITEMS, the oldest that await no
// answer dropped first (a card still asking stays, so it can be answered). A copy of at most
// MAX_CHAT_ITEMS, whatever the number of calls so far.
export function withItem(s: ItemsState, item: ChatItem): ItemsState {
  if (s.items.length < MAX_CHAT_ITEMS) return { items: [...s.items, item], omitted: s.omitted };
  const at = s.items.findIndex((it) => !(it.kind === "tool" && it.status === "awaiting"));
  if (at < 0) return { items: [...s.items, item], omitted: s.omitted };
  const items = s.items.slice(0, at).concat(s.items.slice(at + 1));
  items.push(item);
  return { items, omitted: s.omitted + 1 };
}

// The items with one tool's changed; found from the newest end, where running calls are.
export function withPatch(s: ItemsState, id: string, change: Partial<ToolItem>): ItemsState {
  let at = -1;
  for (let i = s.items.length - 1; i >= 0; i--) {
    if (s.items[i]?.id === id) {
      at = i;
      break;
    }
  }
  const found = at >= 0 ? s.items[at] : undefined;
  if (!found || found.kind !== "tool") return s;
  const items = s.items.slice();
  items[at] = { ...found, ...change };
  return { items, omitted: s.omitted };
}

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
  const add = (item: ChatItem) => set((s) => withItem(s, item));
  const patch = (id: string, change: Partial<ToolItem>) => set((s) => withPatch(s, id, change));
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
