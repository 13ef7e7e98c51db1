// How the window draws, chosen by the back end at start-up (the view's compositing cannot
// change under a running page): whether terminals draw with WebGL, and why not.
import { create } from "zustand";
import { appInfo } from "../ipc/commands";

export type DrawingState = "off" | "hardware" | "software" | "unknown" | "forced-on" | "forced-off";

export interface Drawing {
  state: DrawingState;
  /** The view is composited: a WebGL canvas shows. */
  webgl: boolean;
  /** The OpenGL renderer's name, when it was read. */
  renderer: string | null;
}

const kStates: readonly DrawingState[] = [
  "off",
  "hardware",
  "software",
  "unknown",
  "forced-on",
  "forced-off",
];

/** The back end's answer, or null when it is not one. */
export function readDrawing(value: unknown): Drawing | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  const state = kStates.find((s) => s === v.state);
  if (!state || typeof v.webgl !== "boolean") return null;
  const renderer = typeof v.renderer === "string" ? v.renderer.slice(0, 256) : null;
  return { state, webgl: v.webgl, renderer };
}

export const useDrawing = create<{ drawing: Drawing | null }>(() => ({ drawing: null }));

let asked: Promise<Drawing | null> | null = null;

/** Asks the back end once; later calls share the answer (null when it could not be had). */
export function loadDrawing(): Promise<Drawing | null> {
  asked ??= appInfo().then(
    (info) => {
      const drawing = readDrawing(info.drawing);
      useDrawing.setState({ drawing });
      return drawing;
    },
    () => null,
  );
  return asked;
}

/** For tests: forget the answer. */
export function resetDrawing() {
  asked = null;
  useDrawing.setState({ drawing: null });
}
