// The authenticator codes of the listed items, asked again whenever one runs out.
import type { ItemTotpCode } from "../ipc/vaultItems";

export interface HeldCode {
  code: string;
  remaining: number;
  period: number;
  /** When the answer arrived (ms, the poller's clock). */
  at: number;
}

export function secondsLeft(code: HeldCode, now: number): number {
  return code.remaining - Math.floor((now - code.at) / 1000);
}

/** The ring's filled fraction: the seconds left, bounded to the period, over the period. */
export function ringFraction(left: number, period: number): number {
  if (!(period > 0)) return 0;
  return Math.min(period, Math.max(0, left)) / period;
}

export const kLowSeconds = 5;

export interface TotpPollerOptions {
  fetch(): Promise<ItemTotpCode[]>;
  now(): number;
  /** Called after every tick and every stored answer. */
  changed?(): void;
  every?: (callback: () => void, ms: number) => () => void;
}

const defaultEvery = (callback: () => void, ms: number) => {
  const timer = setInterval(callback, ms);
  return () => clearInterval(timer);
};

export class TotpPoller {
  private codes = new Map<string, HeldCode>();
  private ids = "";
  private busy = false;
  private failed = false;
  private stopClock: (() => void) | null = null;
  private readonly options: TotpPollerOptions;
  private readonly listeners = new Set<() => void>();
  private changes = 0;

  constructor(options: TotpPollerOptions) {
    this.options = options;
  }

  /** Only what shows a code listens, so a tick redraws those and nothing else. */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Grows with every tick and every stored answer. */
  version = (): number => this.changes;

  private changed() {
    this.changes++;
    this.options.changed?.();
    for (const listener of [...this.listeners]) listener();
  }

  get(id: string): HeldCode | undefined {
    return this.codes.get(id);
  }

  /** The ids of the items that carry a key; a change fetches at once. */
  setIds(ids: readonly string[]): void {
    const key = [...ids].sort().join("\n");
    if (key === this.ids) return;
    this.ids = key;
    if (ids.length === 0) {
      this.halt();
      this.codes.clear();
      this.changed();
      return;
    }
    void this.fetch();
    if (!this.stopClock)
      this.stopClock = (this.options.every ?? defaultEvery)(() => this.tick(), 1000);
  }

  tick(): void {
    const now = this.options.now();
    const stale = [...this.codes.values()].some((c) => secondsLeft(c, now) <= 0);
    if (stale || this.failed) void this.fetch();
    this.changed();
  }

  stop(): void {
    this.halt();
    this.ids = "";
  }

  private halt() {
    this.stopClock?.();
    this.stopClock = null;
  }

  private async fetch() {
    if (this.busy) return;
    this.busy = true;
    try {
      const answer = await this.options.fetch();
      if (this.ids === "") return; // stopped meanwhile
      const at = this.options.now();
      this.codes = new Map(
        answer.map((c) => [c.id, { code: c.code, remaining: c.remaining, period: c.period, at }]),
      );
      this.failed = false;
      this.changed();
    } catch {
      // silent: asked again at the next tick
      this.failed = true;
    } finally {
      this.busy = false;
    }
  }
}
