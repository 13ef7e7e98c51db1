// Shape of the page API the window shell injects as `window.__PALLWYN__`.
// Only ui/src/ipc/ reads the global; everything else goes through this module.

/** What a channel turns into when the arguments are serialised. */
export interface ChannelRef {
  __channel: number;
}

export interface BridgeChannelFailure extends Error {
  kind?: string;
  open?: number;
  atLimit?: boolean;
  limit?: number;
  tries?: number;
}

/** A channel as the shell's script defines it. It carries JSON or bytes, never both. */
export interface BridgeChannel {
  readonly id: number;
  onmessage: ((message: unknown) => void) | null;
  onbytes: ((bytes: Uint8Array) => void) | null;
  /**
   * A byte channel's connection did not open (after its tries): its messages cannot come.
   * The error's `kind` is "channel_unavailable"; `open` is how many of the page's connections
   * were open then, `atLimit` whether that is the web view's `limit` of open WebSockets, and
   * `tries` how many connections were tried.
   */
  onfailed?: ((error: BridgeChannelFailure) => void) | null;
  toJSON(): ChannelRef;
  close(): void;
}

export interface PallwynBridge {
  /**
   * Resolves with the command's JSON result; rejects with an Error whose `message` is the text
   * to show and `kind` what to decide on (see ErrorKind).
   */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  Channel: new () => BridgeChannel;
  /** Returns the function that stops listening. */
  listen(event: string, callback: (payload: unknown) => void): () => void;
  /** Back end → page: JSON channel messages of one GUI-loop turn, in send order. */
  __deliver(batch: ReadonlyArray<readonly [number, unknown]>): void;
  /** Back end → page: bytes wait for the channel; the page opens its WebSocket for them. */
  __bytes(channelId: number, generation?: number): void;
  /** Back end → page: an event for the main view. */
  __event(name: string, payload: unknown): void;
}

declare global {
  interface Window {
    __PALLWYN__?: PallwynBridge;
  }
}
