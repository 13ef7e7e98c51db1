// What every tab session with a back-end attempt shares: its view state in a store the pane
// subscribes to, its tab and connection as the tab list has them now, and the identifier of
// the session that answered last.
import { JumpChainError } from "../../connections/jumpChain";
import type { ConnectionNode } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { errorText } from "../../ipc/invoke";
import { type StoreApi, createStore } from "zustand/vanilla";
import { tabConnection } from "../store/view";
import { type Tab, useTabStore } from "../tabStore";

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}
export const kWindowTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** A failed attempt's text: a jump chain's own (translated here), else the error's. */
export function failureText(error: unknown): string {
  if (error instanceof JumpChainError) return translateUi(error.message, error.values);
  return errorText(error);
}

/** The connection a tab shows, if the tab is still open. */
export function tabNode(tabId: string): ConnectionNode | undefined {
  const t = useTabStore.getState().tabs.find((tab) => tab.id === tabId);
  return t ? tabConnection(t) : undefined;
}

export abstract class TabSession<S> {
  readonly tabId: string;
  private readonly store: StoreApi<S>;
  /** The live session's identifier, from "connected" until the session ends. */
  protected connectedId: string | null = null;

  protected constructor(tabId: string, initial: S) {
    this.tabId = tabId;
    this.store = createStore<S>()(() => initial);
  }

  get view(): S {
    return this.store.getState();
  }
  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }
  protected get state(): S {
    return this.store.getState();
  }
  protected setState(patch: Partial<S>) {
    this.store.setState(patch);
  }

  get sessionId(): string | null {
    return this.connectedId;
  }
  tab(): Tab | undefined {
    return useTabStore.getState().tabs.find((t) => t.id === this.tabId);
  }
  node(): ConnectionNode | undefined {
    return tabNode(this.tabId);
  }
  protected update(patch: Partial<Tab>) {
    if (this.tab()) useTabStore.getState().updateTab(this.tabId, patch);
  }
}
