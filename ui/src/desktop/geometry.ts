// Where a pointer event lands on the remote desktop, and which desktop size a pane asks for.

export interface ShownRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/**
 * The desktop pixel under (clientX, clientY) for a canvas of cw × ch pixels shown in `rect`
 * (scaled to fit, aspect kept, centred: the letterbox bands map to the nearest edge). While the
 * window draws the picture itself, the point follows the window's drawing: a picture that
 * nearly fills its box (scale 1 to 1.02) is shown at its real size, its origin on a whole pixel.
 */
export function desktopPoint(
  clientX: number,
  clientY: number,
  rect: ShownRect,
  cw: number,
  ch: number,
  drawnByWindow = false,
): { x: number; y: number } {
  if (cw <= 0 || ch <= 0) return { x: 0, y: 0 };
  let scale = Math.min(rect.width / cw, rect.height / ch);
  if (!(scale > 0) || !Number.isFinite(scale)) return { x: 0, y: 0 };
  if (drawnByWindow && scale >= 1 && scale < 1.02) scale = 1;
  let ox = rect.left + (rect.width - cw * scale) / 2;
  let oy = rect.top + (rect.height - ch * scale) / 2;
  if (drawnByWindow) {
    ox = Math.round(ox);
    oy = Math.round(oy);
  }
  return {
    x: clamp(Math.round((clientX - ox) / scale), 0, cw - 1),
    y: clamp(Math.round((clientY - oy) / scale), 0, ch - 1),
  };
}

export const kMinDesktopSide = 200;
export const kMaxDesktopSide = 4096;

/** One side of the wanted desktop: rounded down to even, clamped to 200 … 4096. */
export function wantedSide(shown: number): number {
  const even = Math.floor(Math.max(0, shown) / 2) * 2;
  return clamp(even, kMinDesktopSide, kMaxDesktopSide);
}

export function wantedSize(width: number, height: number): { width: number; height: number } {
  return { width: wantedSide(width), height: wantedSide(height) };
}
