// A stand-in for the shell's injected script, for tests that run without the window.
// It follows the page bridge protocol: arguments travel as JSON, channels by id,
// byte channels are pulled in runs of length-prefixed messages.
import type { BridgeChannel, ChannelRef, PallwynBridge } from "./bridgeTypes";
import { createBytePuller } from "./byteRun";

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge extends PallwynBridge {
  /** Every invoke, with its arguments as the back end would parse them. */
  readonly calls: FakeCall[];
  /**
   * Answers `cmd` with the handler's value; a thrown string becomes the error text (kind
   * "other"), a thrown `refusal(kind, text)` carries its kind.
   */
  handle(cmd: string, handler: Handler): void;
  /** Open channels by id. */
  readonly channels: Map<number, BridgeChannel>;
  /** Queues one answer body for the next fetch of a byte channel. */
  queueRun(channelId: number, body: Uint8Array): void;
  /** Fetches of byte channels so far, by id. */
  readonly fetches: number[];
  uninstall(): void;
}

/** A rejection as the shell's script gives it: an Error with the back end's kind. */
export function refusal(kind: string, message: string): Error & { kind: string } {
  return Object.assign(new Error(message), { kind });
}

/** Builds a length-prefixed run from messages. */
export function encodeByteRun(messages: ReadonlyArray<Uint8Array>): Uint8Array {
  const total = messages.reduce((n, m) => n + 4 + m.byteLength, 0);
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  let at = 0;
  for (const m of messages) {
    view.setUint32(at, m.byteLength, true);
    out.set(m, at + 4);
    at += 4 + m.byteLength;
  }
  return out;
}

export function installFakeBridge(): FakeBridge {
  const handlers = new Map<string, Handler>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const channels = new Map<number, BridgeChannel>();
  const runs = new Map<number, Uint8Array[]>();
  const pullers = new Map<number, () => void>();
  const calls: FakeCall[] = [];
  const fetches: number[] = [];
  let nextId = 1;

  class FakeChannel implements BridgeChannel {
    readonly id = nextId++;
    onmessage: ((message: unknown) => void) | null = null;
    onbytes: ((bytes: Uint8Array) => void) | null = null;
    constructor() {
      channels.set(this.id, this);
    }
    toJSON(): ChannelRef {
      return { __channel: this.id };
    }
    close() {
      channels.delete(this.id);
      pullers.delete(this.id);
    }
  }

  const fetchRun = async (id: number) => {
    fetches.push(id);
    return runs.get(id)?.shift() ?? new Uint8Array(0);
  };

  const fake: FakeBridge = {
    calls,
    channels,
    fetches,
    handle: (cmd, handler) => void handlers.set(cmd, handler),
    queueRun: (id, body) => {
      const queue = runs.get(id) ?? [];
      queue.push(body);
      runs.set(id, queue);
    },
    async invoke(cmd, args = {}) {
      const wire = JSON.parse(JSON.stringify({ cmd, args })) as FakeCall;
      calls.push(wire);
      // Like the back end, it lists what it answers (unless a test says otherwise).
      if (cmd === "command_names" && !handlers.has(cmd)) return [...handlers.keys()].sort();
      const handler = handlers.get(cmd);
      if (!handler) throw refusal("unknown_command", `Command ${cmd} not found`);
      try {
        return await handler(wire.args);
      } catch (error) {
        throw typeof error === "string" ? refusal("other", error) : error;
      }
    },
    Channel: FakeChannel,
    listen(event, callback) {
      const set = listeners.get(event) ?? new Set();
      set.add(callback);
      listeners.set(event, set);
      return () => void set.delete(callback);
    },
    __deliver(batch) {
      for (const [id, message] of batch) channels.get(id)?.onmessage?.(message);
    },
    __bytes(id) {
      if (!channels.has(id)) return;
      let signal = pullers.get(id);
      if (!signal) {
        signal = createBytePuller(
          () => fetchRun(id),
          (bytes) => channels.get(id)?.onbytes?.(bytes),
        );
        pullers.set(id, signal);
      }
      signal();
    },
    __event(name, payload) {
      for (const callback of [...(listeners.get(name) ?? [])]) callback(payload);
    },
    uninstall() {
      if (window.__PALLWYN__ === fake) delete window.__PALLWYN__;
    },
  };
  window.__PALLWYN__ = fake;
  return fake;
}
