// A native tooltip stays above an opened context menu and covers its first items. While a menu
// is open, the element it was opened over and its ancestors lose their "title"; they get it
// back when the menu closes (unless a render set a new one meanwhile).
export function holdTooltips(doc: Document, x: number, y: number): () => void {
  const held: Array<[Element, string]> = [];
  let el: Element | null = doc.elementFromPoint?.(x, y) ?? null;
  for (; el; el = el.parentElement) {
    const title = el.getAttribute("title");
    if (title === null) continue;
    held.push([el, title]);
    el.removeAttribute("title");
  }
  return () => {
    for (const [e, title] of held) if (!e.hasAttribute("title")) e.setAttribute("title", title);
  };
}
