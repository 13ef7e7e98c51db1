// The page draws the tooltips of its "title" attributes itself: the window's own ones cannot be
// kept inside the window, and stay up over whatever their element just opened. While the
// pointer rests on a titled element, that element and its titled ancestors lose their "title"
// (so that the window shows none of its own) and get it back when the pointer leaves.
import { holdTitles } from "./menuTooltips";

export const kTooltipDelayMs = 600;
// The gap between the pointer and the box, and the least room kept to the window's edges.
const kBelowPointer = 18;
const kEdge = 4;

export interface TooltipPlace {
  left: number;
  top: number;
}

/**
 * Where a box of `width`×`height` goes for a pointer at (x, y): below and right of it, moved
 * left to stay inside the window, and above the pointer where there is no room below.
 */
export function placeTooltip(
  x: number,
  y: number,
  width: number,
  height: number,
  viewW: number,
  viewH: number,
  avoid: ReadonlyArray<Box> = [],
): TooltipPlace {
  const left = Math.max(kEdge, Math.min(x, viewW - kEdge - width));
  const below = y + kBelowPointer;
  const above = Math.max(kEdge, y - kEdge - height - kEdge);
  const hits = (top: number) =>
    avoid.some(
      (b) =>
        b.width > 0 &&
        b.height > 0 &&
        left < b.left + b.width &&
        left + width > b.left &&
        top < b.top + b.height &&
        top + height > b.top,
    );
  const fitsBelow = below + height <= viewH - kEdge;
  // Below first; above where there is no room, or where below a surface the window draws
  // over the page (a web page, a remote desktop) would hide it.
  const top = fitsBelow && !(hits(below) && !hits(above)) ? below : above;
  return { left, top };
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// What the window draws over the page itself: a tooltip there would be hidden under it.
const kWindowSurfaces = "[data-web-area], canvas.desktop-canvas";

export interface TooltipOptions {
  delayMs?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

/** Starts the page's tooltips on `doc`; the returned call stops them and puts titles back. */
export function installTooltips(doc: Document, options: TooltipOptions = {}): () => void {
  const win = doc.defaultView;
  const delay = options.delayMs ?? kTooltipDelayMs;
  const setTimer = options.setTimer ?? ((fn, ms) => win?.setTimeout(fn, ms));
  const clearTimer = options.clearTimer ?? ((h) => win?.clearTimeout(h as number));
  const box = doc.createElement("div");
  box.className = "ui-tooltip";
  box.setAttribute("role", "tooltip");
  box.id = "ui-tooltip";
  box.hidden = true;
  doc.body.append(box);

  // The element whose title is held, what it says, and whether a press put it away until the
  // pointer leaves.
  let held: ReturnType<typeof holdTitles> | null = null;
  let text = "";
  let pressed = false;
  let timer: unknown = null;
  let pointer = { x: 0, y: 0 };

  const cancelTimer = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };
  const hide = () => {
    cancelTimer();
    box.hidden = true;
    watcher?.disconnect();
  };
  const release = () => {
    hide();
    held?.release();
    held = null;
    pressed = false;
  };
  const stillUnderPointer = () => {
    const inner = held?.innermost;
    if (!inner || !inner.isConnected) return false;
    const at = doc.elementFromPoint?.(pointer.x, pointer.y) ?? null;
    // Without a layout to ask (a test's document), trust the pointer events alone.
    return doc.elementFromPoint === undefined || (at !== null && inner.contains(at));
  };
  // While shown: anything drawn over it (a menu, a dialog, the lock screen) or a render that
  // moved it away takes the box down.
  const watcher =
    typeof MutationObserver === "undefined"
      ? null
      : new MutationObserver(() => {
          if (!box.hidden && !stillUnderPointer()) release();
        });
  const show = () => {
    timer = null;
    if (!held || pressed || text === "" || !stillUnderPointer()) return;
    box.textContent = text;
    box.hidden = false;
    box.style.left = "0px";
    box.style.top = "0px";
    const r = box.getBoundingClientRect();
    const place = placeTooltip(
      pointer.x,
      pointer.y,
      r.width,
      r.height,
      win?.innerWidth ?? 0,
      win?.innerHeight ?? 0,
      [...doc.querySelectorAll(kWindowSurfaces)].map((e) => e.getBoundingClientRect()),
    );
    box.style.left = `${place.left}px`;
    box.style.top = `${place.top}px`;
    watcher?.observe(doc.body, { childList: true, subtree: true, attributes: true });
  };

  const onOver = (e: Event) => {
    const target = e.target instanceof Element ? e.target : null;
    const inner = held?.innermost;
    if (inner && target && inner.contains(target)) {
      // Still on the held element, unless on a part of it with a tooltip of its own.
      const titled = target.closest("[title]");
      if (!titled || titled === inner || !inner.contains(titled)) return;
    }
    release();
    if (!target) return;
    const next = holdTitles(target);
    if (!next.innermost) return;
    held = next;
    text = next.text;
    timer = setTimer(show, delay);
  };
  const onMove = (e: Event) => {
    const m = e as MouseEvent;
    pointer = { x: m.clientX, y: m.clientY };
    // A render may give the held element a new title meanwhile: it is taken too.
    const inner = held?.innermost;
    if (inner?.hasAttribute("title")) {
      text = inner.getAttribute("title") ?? text;
      inner.removeAttribute("title");
      if (!box.hidden) box.textContent = text;
    }
  };
  // A press, a key, the wheel or a drag puts the box away until the pointer leaves.
  const onPress = () => {
    hide();
    pressed = true;
  };
  const onBlur = () => release();
  const events: Array<[string, EventListener]> = [
    ["pointerover", onOver],
    ["pointermove", onMove],
    ["pointerdown", onPress],
    ["keydown", onPress],
    ["wheel", onPress],
    ["dragstart", onPress],
  ];
  for (const [type, fn] of events) doc.addEventListener(type, fn, { capture: true, passive: true });
  win?.addEventListener("blur", onBlur);
  doc.documentElement.addEventListener("pointerleave", onBlur);
  return () => {
    for (const [type, fn] of events) doc.removeEventListener(type, fn, true);
    win?.removeEventListener("blur", onBlur);
    doc.documentElement.removeEventListener("pointerleave", onBlur);
    release();
    box.remove();
  };
}
