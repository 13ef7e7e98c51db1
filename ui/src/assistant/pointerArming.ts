// A card that appears under a resting pointer (in the place of the card just answered) must
// not take the click meant for the one before it: its buttons take a mouse click only once
// the pointer has moved since the card appeared. Keyboard presses always count.
import { useRef } from "react";

let last: { x: number; y: number } | null = null;
let watching = false;

function watchPointer() {
  if (watching || typeof window === "undefined") return;
  watching = true;
  window.addEventListener(
    "pointermove",
    (e) => {
      last = { x: e.clientX, y: e.clientY };
    },
    { capture: true, passive: true },
  );
}

// Moves the window makes up after a change of layout come with the same point: not a move.
const kMovedPx = 3;

export interface PointerArming {
  onPointerMove(e: { clientX: number; clientY: number }): void;
  /** Whether the click is the user's own: a key press, or a click after a move. */
  takes(e: { detail: number }): boolean;
}

export function usePointerArming(): PointerArming {
  watchPointer();
  const origin = useRef(last);
  const armed = useRef(false);
  return {
    onPointerMove(e) {
      if (armed.current) return;
      const o = origin.current;
      if (!o || Math.abs(e.clientX - o.x) + Math.abs(e.clientY - o.y) >= kMovedPx)
        armed.current = true;
    },
    takes: (e) => armed.current || e.detail === 0,
  };
}

/** For tests: forgets the pointer's last place. */
export function resetPointerArming() {
  last = null;
}
