// One health pane's life: polling without overlap (the wait starts when a sample ends), the
// last sample, its histories and the failure text. The pane draws its state; the calls to the
// back end come in through `deps`, so tests drive it with fake timers.
import type { HealthSample } from "../ipc/health";
import { addToHistories, emptyHistories, type Histories } from "./model";

export interface MonitorState {
  sample: HealthSample | null;
  history: Histories;
  error: string | null;
  interval: number;
  paused: boolean;
  loading: boolean;
  lastRead: Date | null;
}

export interface MonitorDeps {
  /** One sample; rejects with the text to show. */
  sample(): Promise<HealthSample>;
  /** Drops the back end's kept connection; failures are ignored. */
  close(): Promise<unknown>;
  now?: () => Date;
}

export class HealthMonitor {
  private state: MonitorState = {
    sample: null,
    history: emptyHistories(),
    error: null,
    interval: 5,
    paused: false,
    loading: false,
    lastRead: null,
  };
  private busy = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private disposed = false;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: MonitorDeps) {}

  get current(): MonitorState {
    return this.state;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  /** Starts polling at once (unless paused). */
  start(): void {
    this.restart();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopWaiting();
    this.generation++;
    void this.deps.close().catch(() => undefined);
  }

  setInterval(secs: number): void {
    this.set({ interval: secs });
    this.restart();
  }

  togglePause(): void {
    this.set({ paused: !this.state.paused });
    this.restart();
  }

  /** Paused: exactly one sample. Running: polling starts over with a sample now. */
  refreshNow(): void {
    if (this.state.paused) void this.takeSample();
    else this.restart();
  }

  /** Drops the kept connection, so the next sample connects anew. */
  retry(): void {
    void this.deps.close().catch(() => undefined);
    this.set({ error: null });
    this.restart();
  }

  /** One sample unless one is under way. */
  async takeSample(): Promise<void> {
    if (this.busy || this.disposed) return;
    this.busy = true;
    this.set({ loading: true });
    try {
      const sample = await this.deps.sample();
      if (this.disposed) return;
      this.set({
        sample,
        error: null,
        lastRead: (this.deps.now ?? (() => new Date()))(),
        history: addToHistories(this.state.history, sample),
      });
    } catch (e) {
      if (this.disposed) return;
      this.set({ error: e instanceof Error ? e.message : String(e) });
    } finally {
      this.busy = false;
      if (!this.disposed) this.set({ loading: false });
    }
  }

  private restart(): void {
    this.stopWaiting();
    const gen = ++this.generation;
    if (this.state.paused || this.disposed) return;
    const loop = async () => {
      await this.takeSample();
      if (gen !== this.generation || this.disposed) return;
      this.timer = setTimeout(() => void loop(), this.state.interval * 1000);
    };
    void loop();
  }

  private stopWaiting(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private set(patch: Partial<MonitorState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }
}
