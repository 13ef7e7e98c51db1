import type { BridgeChannel, BridgeChannelFailure, ChannelRef } from "./bridgeTypes";
import { IpcError, bridge } from "./invoke";

export type ChannelKind = "json" | "bytes";

function reportHandlerError(id: number, error: unknown) {
  // One failing handler must not cost the messages behind it in the same batch.
  console.error(`channel ${id}: handler failed`, error);
}

/**
 * A channel whose messages cannot come: `open` connections of the page were open, `limit` is
 * the web view's most (`atLimit` when reached), `tries` how many were tried.
 */
export type ChannelFailure = IpcError & {
  open: number | null;
  atLimit: boolean;
  limit: number | null;
  tries: number | null;
};

/**
 * A message channel handed to a command inside its arguments (it serialises to
 * {"__channel": id}). A JSON channel delivers parsed messages of type T; a byte channel
 * (see `byteChannel`) delivers Uint8Array messages. Messages arrive in send order.
 */
export class Channel<T = unknown> {
  readonly id: number;
  readonly kind: ChannelKind;
  private handler: ((message: T) => void) | null;
  private failed: ((error: ChannelFailure) => void) | null = null;
  private raw: BridgeChannel | null;

  constructor(onMessage: (message: T) => void, kind: ChannelKind = "json") {
    const raw = new (bridge("Channel").Channel)();
    this.id = raw.id;
    this.kind = kind;
    this.handler = onMessage;
    this.raw = raw;
    const receive = (message: unknown) => this.receive(message as T);
    if (kind === "bytes") {
      raw.onbytes = receive;
      raw.onfailed = (error) => this.fail(error);
    } else raw.onmessage = receive;
  }

  /**
   * Hears that the channel's messages cannot come (a byte channel whose connection did not
   * open); the error's kind is "channel_unavailable".
   */
  set onfailed(handler: (error: ChannelFailure) => void) {
    if (this.raw) this.failed = handler;
  }

  /** Replaces the handler; later messages go to the new one. */
  set onmessage(handler: (message: T) => void) {
    if (this.raw) this.handler = handler;
  }

  get closed(): boolean {
    return this.raw === null;
  }

  toJSON(): ChannelRef {
    return { __channel: this.id };
  }

  /** Forgets the channel; messages still in flight are dropped. */
  close(): void {
    const raw = this.raw;
    if (!raw) return;
    this.raw = null;
    this.handler = null;
    this.failed = null;
    raw.onmessage = null;
    raw.onbytes = null;
    raw.onfailed = null;
    raw.close();
  }

  private fail(error: BridgeChannelFailure) {
    const failed = this.failed;
    if (!failed) return;
    const number = (v: unknown) => (typeof v === "number" ? v : null);
    const failure = Object.assign(new IpcError("channel", error.message, "channel_unavailable"), {
      open: number(error.open),
      atLimit: error.atLimit === true,
      limit: number(error.limit),
      tries: number(error.tries),
    });
    try {
      failed(failure);
    } catch (e) {
      reportHandlerError(this.id, e);
    }
  }

  private receive(message: T) {
    const handler = this.handler;
    if (!handler) return;
    try {
      handler(message);
    } catch (error) {
      reportHandlerError(this.id, error);
    }
  }
}

/** A channel for binary messages (remote-desktop frames and the like). */
export function byteChannel(onBytes: (bytes: Uint8Array) => void): Channel<Uint8Array> {
  return new Channel<Uint8Array>(onBytes, "bytes");
}
