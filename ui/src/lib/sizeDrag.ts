// A splitter's drag: the size follows the pointer from where it was pressed until it is let go.

/**
 * From the press `e`, calls `set(start + distance moved)` along `axis` on every move until the
 * pointer is released.
 */
export function followSizeDrag(
  e: { clientX: number; clientY: number; preventDefault(): void },
  axis: "x" | "y",
  start: number,
  set: (size: number) => void,
): void {
  e.preventDefault();
  const from = axis === "x" ? e.clientX : e.clientY;
  const move = (m: PointerEvent) => set(start + (axis === "x" ? m.clientX : m.clientY) - from);
  const up = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
}
