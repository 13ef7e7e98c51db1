// Drag and drop by pointer events (the web view's native drag and drop is not used): the
// drag starts after a few pixels, a ghost label follows the pointer, the target is asked
// at every move.
import { create } from "zustand";

export const kDragThreshold = 5;

export interface GhostState {
  label: string | null;
  x: number;
  y: number;
  hasTarget: boolean;
}

export const useGhost = create<GhostState>()(() => ({ label: null, x: 0, y: 0, hasTarget: false }));

export interface PointerDragOptions<P, T> {
  label: string;
  payload: P;
  target(x: number, y: number): T | null;
  onHover(target: T | null): void;
  onDrop(payload: P, target: T): void;
  /** Called when the drag ends either way. */
  onEnd?(): void;
}

let suppressClick = false;

/** True right after a drag ended: the click that the release makes is not a click. */
export function clickSuppressed(): boolean {
  return suppressClick;
}

const kNoDrag = "button, input, textarea, select, a, [data-no-drag]";

export interface PressLike {
  button: number;
  clientX: number;
  clientY: number;
  target: EventTarget | null;
}

export function beginPointerDrag<P, T>(press: PressLike, options: PointerDragOptions<P, T>): void {
  if (press.button !== 0) return;
  if (press.target instanceof Element && press.target.closest(kNoDrag)) return;
  const x0 = press.clientX;
  const y0 = press.clientY;
  let dragging = false;
  let target: T | null = null;

  const move = (e: MouseEvent) => {
    if (!dragging) {
      if (Math.hypot(e.clientX - x0, e.clientY - y0) < kDragThreshold) return;
      dragging = true;
      document.body.classList.add("tree-dragging");
      window.getSelection()?.removeAllRanges();
    }
    target = options.target(e.clientX, e.clientY);
    options.onHover(target);
    useGhost.setState({
      label: options.label,
      x: e.clientX,
      y: e.clientY,
      hasTarget: target !== null,
    });
  };
  const finish = (drop: boolean) => {
    window.removeEventListener("mousemove", move);
    window.removeEventListener("mouseup", up);
    window.removeEventListener("keydown", key, true);
    window.removeEventListener("blur", blur);
    if (!dragging) return;
    document.body.classList.remove("tree-dragging");
    useGhost.setState({ label: null });
    options.onHover(null);
    options.onEnd?.();
    suppressClick = true;
    setTimeout(() => {
      suppressClick = false;
    }, 0);
    if (drop && target !== null) options.onDrop(options.payload, target);
  };
  const up = () => finish(true);
  const key = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      finish(false);
    }
  };
  const blur = () => finish(false);
  window.addEventListener("mousemove", move);
  window.addEventListener("mouseup", up);
  window.addEventListener("keydown", key, true);
  window.addEventListener("blur", blur);
}
