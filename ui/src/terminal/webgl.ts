// The GPU renderer of one emulator, where the window is composited. A lost GL context (the
// driver reset, too many contexts) drops it and the emulator draws on with its DOM renderer.
import type { IDisposable, ITerminalAddon, Terminal } from "@xterm/xterm";

export interface GpuAddon extends ITerminalAddon {
  onContextLoss(listener: () => void): IDisposable;
}

export type MakeGpuAddon = () => Promise<GpuAddon>;

export const loadWebglAddon: MakeGpuAddon = () =>
  import("@xterm/addon-webgl").then((m) => new m.WebglAddon());

export type GpuRendererState = "dom" | "loading" | "webgl" | "lost" | "failed";

export class GpuRenderer {
  private addon: GpuAddon | null = null;
  private lossWatch: IDisposable | null = null;
  private current: GpuRendererState = "dom";
  private ended = false;
  private wanted = false;

  constructor(
    private readonly make: MakeGpuAddon,
    private readonly changed: (state: GpuRendererState) => void = () => undefined,
  ) {}

  get state(): GpuRendererState {
    return this.current;
  }

  /**
   * Follows the "gpu" setting: on, loads the addon into `term` (on any failure the DOM renderer
   * stays); off, drops it. Not loaded again after a lost context or a refusal.
   */
  async want(term: Terminal, on: boolean): Promise<void> {
    this.wanted = on;
    if (this.ended) return;
    if (!on) {
      if (this.current === "webgl") {
        this.drop();
        this.set("dom");
        term.refresh(0, term.rows - 1);
      }
      return;
    }
    if (this.current !== "dom") return;
    this.set("loading");
    let addon: GpuAddon;
    try {
      addon = await this.make();
    } catch {
      this.set("failed");
      return;
    }
    if (this.ended) return;
    if (!this.wanted) {
      this.set("dom");
      return;
    }
    try {
      term.loadAddon(addon);
    } catch {
      // No WebGL 2 in this view: the addon refuses to start.
      addon.dispose();
      this.set("failed");
      return;
    }
    this.addon = addon;
    this.lossWatch = addon.onContextLoss(() => this.lost(term));
    this.set("webgl");
  }

  private lost(term: Terminal) {
    this.drop();
    if (this.ended) return;
    this.set("lost");
    // The DOM renderer takes over with nothing drawn yet.
    term.refresh(0, term.rows - 1);
  }

  private drop() {
    this.lossWatch?.dispose();
    this.lossWatch = null;
    const addon = this.addon;
    this.addon = null;
    addon?.dispose();
  }

  dispose() {
    this.ended = true;
    this.drop();
  }

  private set(state: GpuRendererState) {
    this.current = state;
    this.changed(state);
  }
}
