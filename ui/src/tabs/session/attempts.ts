// The connection attempts of one tab: the tab's `attempt` number asks for a new one, each
// attempt gets a generation, and what a replaced or ended attempt still hears is dropped.
export type AttemptState = "connecting" | "connected" | "failed" | "closed";
/** What can happen to an attempt: its open call answered, it failed, the peer ended it. */
export type AttemptEvent = "opened" | "failed" | "ended";

const kSteps: Record<AttemptState, Partial<Record<AttemptEvent, AttemptState>>> = {
  connecting: { opened: "connected", failed: "failed", ended: "closed" },
  connected: { failed: "failed", ended: "closed" },
  failed: {},
  // The open call's failure may come after the peer's end: its reason is the one to show.
  closed: { failed: "failed" },
};

/** The state after `event`; a failed attempt stays so. */
export function nextAttemptState(state: AttemptState, event: AttemptEvent): AttemptState {
  return kSteps[state][event] ?? state;
}

/** The part of an attempt this piece keeps; the session adds its own fields. */
export interface AttemptMark {
  readonly generation: number;
  state: AttemptState;
}

export class TabAttempts<A extends object> {
  private generation = 0;
  private live: (A & AttemptMark) | null = null;
  private started: number | null = null;
  private disposed = false;

  /** True once per new value of the tab's `attempt` (undefined counts as 0). */
  wanted(tabAttempt: number | undefined): boolean {
    if (this.disposed) return false;
    const n = tabAttempt ?? 0;
    if (n === this.started) return false;
    this.started = n;
    return true;
  }

  get current(): (A & AttemptMark) | null {
    return this.live;
  }

  /** A new attempt, connecting; the one before (if any) must have been ended. */
  begin(fields: A): A & AttemptMark {
    const a = Object.assign(fields, {
      generation: ++this.generation,
      state: "connecting" as const,
    });
    this.live = a;
    return a;
  }

  /** Whether `a` is the live attempt: answers of any other are stale. */
  isCurrent(a: AttemptMark): boolean {
    return this.live !== null && a === this.live && a.generation === this.generation;
  }

  /** Moves the live attempt on; a stale one is left as it is. Answers whether it moved. */
  step(a: A & AttemptMark, event: AttemptEvent): boolean {
    if (!this.isCurrent(a)) return false;
    const next = nextAttemptState(a.state, event);
    if (next === a.state) return false;
    a.state = next;
    return true;
  }

  /** Ends the live attempt (replaced, or the tab goes) and answers it, for its clean-up. */
  end(): (A & AttemptMark) | null {
    const a = this.live;
    this.live = null;
    this.generation++;
    return a;
  }

  dispose(): (A & AttemptMark) | null {
    this.disposed = true;
    return this.end();
  }
}
