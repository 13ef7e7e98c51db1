// Keeping the active tab in sight in the scrolled tab strip.

/**
 * The strip's scroll position that shows the whole tab, moving as little as possible; a tab
 * wider than the strip is shown from its start. Positions are in the strip's scrolled content.
 */
export function scrollToShow(
  scrollLeft: number,
  viewWidth: number,
  tabLeft: number,
  tabWidth: number,
): number {
  if (tabLeft < scrollLeft || tabWidth >= viewWidth) return tabLeft;
  if (tabLeft + tabWidth > scrollLeft + viewWidth) return tabLeft + tabWidth - viewWidth;
  return scrollLeft;
}

/** Scrolls `strip` so that its active tab is in sight; true when the tabs overflow it. */
export function revealActiveTab(strip: HTMLElement): boolean {
  const tab = strip.querySelector<HTMLElement>(".tab.active");
  if (tab) {
    const box = strip.getBoundingClientRect();
    const r = tab.getBoundingClientRect();
    const left = r.left - box.left + strip.scrollLeft;
    const next = scrollToShow(strip.scrollLeft, strip.clientWidth, left, r.width);
    if (next !== strip.scrollLeft) strip.scrollLeft = next;
  }
  return strip.scrollWidth > strip.clientWidth;
}

/**
 * Keeps the active tab of `strip` in sight from now on: the wheel and the arrows scroll only
 * as far as it stays shown, and a tab added, moved, renamed or activated, or a narrower strip,
 * scrolls it back. `overflows` hears whether the tabs overflow the strip. Returns the stop.
 */
export function keepActiveTabInSight(
  strip: HTMLElement,
  overflows: (yes: boolean) => void,
): () => void {
  let busy = false;
  const reveal = () => {
    // Setting the position fires a scroll of its own: not a user's.
    if (busy) return;
    busy = true;
    try {
      overflows(revealActiveTab(strip));
    } finally {
      busy = false;
    }
  };
  reveal();
  strip.addEventListener("scroll", reveal);
  const changes =
    typeof MutationObserver === "undefined" ? null : new MutationObserver(() => reveal());
  changes?.observe(strip, {
    childList: true,
    subtree: true,
    characterData: true,
    attributes: true,
    attributeFilter: ["class"],
  });
  const sizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => reveal());
  sizes?.observe(strip);
  return () => {
    strip.removeEventListener("scroll", reveal);
    changes?.disconnect();
    sizes?.disconnect();
  };
}
