// A native tooltip stays up over whatever its element just opened: a menu's first items, a
// dialog's close button, the tab row. While held, an element and its ancestors lose their
// "title"; they get it back (unless a render set a new one meanwhile) when released.
function hold(from: Element | null): { innermost: Element | null; release: () => void } {
  const held: Array<[Element, string]> = [];
  for (let el = from; el; el = el.parentElement) {
    const title = el.getAttribute("title");
    if (title === null) continue;
    held.push([el, title]);
    el.removeAttribute("title");
  }
  return {
    innermost: held[0]?.[0] ?? null,
    release: () => {
      for (const [e, title] of held) if (!e.hasAttribute("title")) e.setAttribute("title", title);
    },
  };
}

/** Holds the titles under a point (a context menu opened there) until the returned call. */
export function holdTooltips(doc: Document, x: number, y: number): () => void {
  return hold(doc.elementFromPoint?.(x, y) ?? null).release;
}

/**
 * For every trigger at once: a press takes the titles of the pressed element and its ancestors
 * away, and they come back once the pointer is over something outside the innermost of them.
 * Whatever the press opens (a menu, a dialog, a list) is never covered by its own tooltip.
 */
export function holdTooltipsOnPress(doc: Document): () => void {
  let current: ReturnType<typeof hold> | null = null;
  const release = () => {
    current?.release();
    current = null;
  };
  const onDown = (e: Event) => {
    release();
    const held = hold(e.target instanceof Element ? e.target : null);
    if (held.innermost) current = held;
  };
  const onOver = (e: Event) => {
    const inner = current?.innermost;
    if (inner && !(e.target instanceof Node && inner.contains(e.target))) release();
  };
  doc.addEventListener("pointerdown", onDown, true);
  doc.addEventListener("pointerover", onOver, true);
  return () => {
    doc.removeEventListener("pointerdown", onDown, true);
    doc.removeEventListener("pointerover", onOver, true);
    release();
  };
}
