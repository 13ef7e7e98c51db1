import { describe, expect, it, vi } from "vitest";
import type { IDisposable, ITerminalAddon, Terminal } from "@xterm/xterm";

// The WebGL addon stands in: jsdom has no WebGL. It records its life and can lose its context.
const made: FakeWebgl[] = [];
class FakeWebgl implements ITerminalAddon {
  static refuse = false;
  activated = false;
  disposed = 0;
  private lossListeners: Array<() => void> = [];
  constructor() {
    made.push(this);
  }
  activate() {
    if (FakeWebgl.refuse) throw new Error("WebGL2 not supported");
    this.activated = true;
  }
  onContextLoss(listener: () => void): IDisposable {
    this.lossListeners.push(listener);
    return {
      dispose: () => {
        this.lossListeners = this.lossListeners.filter((l) => l !== listener);
      },
    };
  }
  loseContext() {
    for (const l of [...this.lossListeners]) l();
  }
  dispose() {
    this.disposed++;
  }
}
vi.mock("@xterm/addon-webgl", () => ({ WebglAddon: FakeWebgl }));

const { GpuRenderer, loadWebglAddon } = await import("./webgl");

function first(): FakeWebgl {
  const addon = made[0];
  if (!addon) throw new Error("no addon was made");
  return addon;
}

// An emulator as far as the renderer sees it: addons start on load, rows can be redrawn.
function emulator() {
  const loaded: ITerminalAddon[] = [];
  const term = {
    rows: 24,
    loadAddon: vi.fn((addon: ITerminalAddon) => {
      addon.activate(term as unknown as Terminal);
      loaded.push(addon);
    }),
    refresh: vi.fn(),
  };
  return { term, asTerminal: term as unknown as Terminal, loaded };
}

describe("the terminal's WebGL renderer", () => {
  it("loads the addon, and on a lost context drops it and redraws every row without it", async () => {
    made.length = 0;
    const states: string[] = [];
    const gpu = new GpuRenderer(loadWebglAddon, (s) => states.push(s));
    const { term, asTerminal } = emulator();
    await gpu.want(asTerminal, true);
    expect(made).toHaveLength(1);
    expect(first().activated).toBe(true);
    expect(term.loadAddon).toHaveBeenCalledWith(first());
    expect(gpu.state).toBe("webgl");

    first().loseContext();
    expect(first().disposed).toBe(1);
    expect(term.refresh).toHaveBeenCalledWith(0, 23);
    expect(gpu.state).toBe("lost");
    // Not tried again: a context lost once is likely lost again.
    await gpu.want(asTerminal, true);
    expect(made).toHaveLength(1);
    // A second loss signal from the dropped addon changes nothing.
    first().loseContext();
    expect(first().disposed).toBe(1);
    expect(states).toEqual(["loading", "webgl", "lost"]);
    gpu.dispose();
    expect(first().disposed).toBe(1);
  });

  it("keeps the DOM renderer when the view has no WebGL 2 and the addon refuses to start", async () => {
    made.length = 0;
    FakeWebgl.refuse = true;
    try {
      const gpu = new GpuRenderer(loadWebglAddon);
      const { term, asTerminal } = emulator();
      await expect(gpu.want(asTerminal, true)).resolves.toBeUndefined();
      expect(gpu.state).toBe("failed");
      expect(first().disposed).toBe(1);
      expect(term.refresh).not.toHaveBeenCalled();
    } finally {
      FakeWebgl.refuse = false;
    }
  });

  it("loads nothing into a terminal closed while the addon was on its way", async () => {
    made.length = 0;
    let arrive: (a: FakeWebgl) => void = () => undefined;
    const gpu = new GpuRenderer(() => new Promise((resolve) => (arrive = resolve)));
    const { term, asTerminal } = emulator();
    const attached = gpu.want(asTerminal, true);
    gpu.dispose();
    arrive(new FakeWebgl());
    await attached;
    expect(term.loadAddon).not.toHaveBeenCalled();
  });

  it("follows the setting: switched off it drops the addon and redraws, on again it loads one", async () => {
    made.length = 0;
    const gpu = new GpuRenderer(loadWebglAddon);
    const { term, asTerminal } = emulator();
    await gpu.want(asTerminal, false);
    expect(made).toHaveLength(0);
    await gpu.want(asTerminal, true);
    expect(gpu.state).toBe("webgl");
    await gpu.want(asTerminal, false);
    expect(first().disposed).toBe(1);
    expect(gpu.state).toBe("dom");
    expect(term.refresh).toHaveBeenCalledWith(0, 23);
    await gpu.want(asTerminal, true);
    expect(made).toHaveLength(2);
    expect(made[1]?.activated).toBe(true);
    expect(gpu.state).toBe("webgl");
  });

  it("loads nothing when the setting went off while the addon was on its way", async () => {
    made.length = 0;
    let arrive: (a: FakeWebgl) => void = () => undefined;
    const gpu = new GpuRenderer(() => new Promise((resolve) => (arrive = resolve)));
    const { term, asTerminal } = emulator();
    const loading = gpu.want(asTerminal, true);
    await gpu.want(asTerminal, false);
    arrive(new FakeWebgl());
    await loading;
    expect(term.loadAddon).not.toHaveBeenCalled();
    expect(gpu.state).toBe("dom");
  });

  it("disposes the addon with the terminal", async () => {
    made.length = 0;
    const gpu = new GpuRenderer(loadWebglAddon);
    const { asTerminal } = emulator();
    await gpu.want(asTerminal, true);
    gpu.dispose();
    expect(first().disposed).toBe(1);
    first().loseContext();
    expect(first().disposed).toBe(1);
  });
});
