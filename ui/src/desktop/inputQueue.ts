// The tab's input events wait a few milliseconds and leave in one call. Consecutive events
// that say the same thing twice merge before they leave: acks add up, and a pointer position
// that is overtaken before it was sent is replaced. A key or a button does not wait for the
// timer: it leaves, with what is pending before it, once the page's current task is done (so
// a key press and release handled in one task still leave together).

export const kFlushDelayMs = 8;

export type InputEvent = Record<string, unknown> & { type: string };

/** Whether `next` may take the place of (or fold into) `last`; returns the merged event. */
export type MergeRule = (last: InputEvent, next: InputEvent) => InputEvent | null;

/** An ack after an ack carries both byte counts. */
export function mergeAck(last: InputEvent, next: InputEvent): InputEvent | null {
  if (last.type !== "ack" || next.type !== "ack") return null;
  return { type: "ack", bytes: (last.bytes as number) + (next.bytes as number) };
}

/** VNC: a pointer state after one with the same buttons replaces it. */
export const vncMerge: MergeRule = (last, next) =>
  mergeAck(last, next) ??
  (last.type === "pointer" && next.type === "pointer" && last.buttons === next.buttons
    ? next
    : null);

/** RDP: a move after a move replaces it. */
export const rdpMerge: MergeRule = (last, next) =>
  mergeAck(last, next) ?? (last.type === "move" && next.type === "move" ? next : null);

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const kWindowTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface InputQueue {
  /** Queues one event (dropped when no session is open). */
  push(event: InputEvent): void;
  /** Queues one event that leaves as soon as the current task is done, without the timer. */
  pushNow(event: InputEvent): void;
  /** Sends what is pending now. */
  flush(): void;
  /** Drops what is pending. */
  clear(): void;
  readonly pending: readonly InputEvent[];
}

/**
 * `session()` answers the open session's identifier (or null); `send` gets each batch with
 * the identifier it was queued for.
 */
export function createInputQueue(
  session: () => string | null,
  send: (sessionId: string, events: InputEvent[]) => void,
  merge: MergeRule,
  timers: Timers = kWindowTimers,
  delayMs = kFlushDelayMs,
  soon: (fn: () => void) => void = queueMicrotask,
): InputQueue {
  let pending: InputEvent[] = [];
  let timer: unknown = null;
  let flushSoon = false;
  const flush = () => {
    if (timer !== null) timers.clear(timer);
    timer = null;
    const batch = pending;
    pending = [];
    const id = session();
    if (batch.length > 0 && id !== null) send(id, batch);
  };
  const queue = (event: InputEvent): boolean => {
    if (session() === null) return false;
    const last = pending[pending.length - 1];
    const merged = last ? merge(last, event) : null;
    if (merged) pending[pending.length - 1] = merged;
    else pending.push(event);
    return true;
  };
  return {
    push(event) {
      if (queue(event) && timer === null) timer = timers.set(flush, delayMs);
    },
    pushNow(event) {
      if (!queue(event) || flushSoon) return;
      flushSoon = true;
      soon(() => {
        flushSoon = false;
        flush();
      });
    },
    flush,
    clear() {
      if (timer !== null) timers.clear(timer);
      timer = null;
      pending = [];
    },
    get pending() {
      return pending;
    },
  };
}
