// A tooltip stays up over whatever its element just opened: a menu's first items, a dialog's
// close button, the tab row. While held, an element and its ancestors lose their "title";
// they get it back (unless a render set a new one meanwhile) when released.
export function holdTitles(from: Element | null): {
  innermost: Element | null;
  /** The innermost title: what a tooltip there says. */
  text: string;
  release: () => void;
} {
  const held: Array<[Element, string]> = [];
  for (let el = from; el; el = el.parentElement) {
    const title = el.getAttribute("title");
    if (title === null) continue;
    held.push([el, title]);
    el.removeAttribute("title");
  }
  return {
    innermost: held[0]?.[0] ?? null,
    text: held[0]?.[1] ?? "",
    release: () => {
      for (const [e, title] of held) if (!e.hasAttribute("title")) e.setAttribute("title", title);
    },
  };
}

/** Holds the titles under a point (a context menu opened there) until the returned call. */
export function holdTooltips(doc: Document, x: number, y: number): () => void {
  return holdTitles(doc.elementFromPoint?.(x, y) ?? null).release;
}
