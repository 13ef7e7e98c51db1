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
 * Brings the active tab of `strip` into sight whenever another tab becomes active, the active
 * one moves, or the strip changes size; the user's own scrolling (the wheel, the arrows) is left
 * where it goes, so every tab can be reached. `overflows` hears whether the tabs overflow the
 * strip. Returns the stop.
 */
export function keepActiveTabInSight(
  strip: HTMLElement,
  overflows: (yes: boolean) => void,
): () => void {
  let shown: { tab: Element | null; index: number } = { tab: null, index: -1 };
  const activeNow = () => {
    const tab = strip.querySelector(".tab.active");
    return { tab, index: tab ? [...strip.querySelectorAll(".tab")].indexOf(tab) : -1 };
  };
  const reveal = () => {
    shown = activeNow();
    overflows(revealActiveTab(strip));
  };
  const changed = () => {
    const now = activeNow();
    if (now.tab !== shown.tab || now.index !== shown.index) reveal();
    else overflows(strip.scrollWidth > strip.clientWidth);
  };
  reveal();
  const changes = typeof MutationObserver === "undefined" ? null : new MutationObserver(changed);
  changes?.observe(strip, {
    childList: true,
    subtree: true,
    characterData: true,
    attributes: true,
    attributeFilter: ["class"],
  });
  const sizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(reveal);
  sizes?.observe(strip);
  return () => {
    changes?.disconnect();
    sizes?.disconnect();
  };
}
