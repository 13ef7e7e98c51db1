// Where a context menu goes so that it stays 4 pixels inside the window.
export const kMenuMargin = 4;

export function placeMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  viewWidth: number,
  viewHeight: number,
): { left: number; top: number } {
  const left = Math.max(kMenuMargin, Math.min(x, viewWidth - width - kMenuMargin));
  const top = Math.max(kMenuMargin, Math.min(y, viewHeight - height - kMenuMargin));
  return { left, top };
}

/** A submenu opens to the left when its menu sits in the right half of the window. */
export function submenuOpensLeft(menuLeft: number, viewWidth: number): boolean {
  return menuLeft > viewWidth / 2;
}

/** Where a dragged dialog may go: 40 px of it inside horizontally, its top inside. */
export function clampDialogOffset(
  dx: number,
  dy: number,
  rect: { left: number; top: number; width: number },
  viewWidth: number,
  viewHeight: number,
): { dx: number; dy: number } {
  const keep = 40;
  const minLeft = keep - rect.width;
  const maxLeft = viewWidth - keep;
  const left = Math.min(maxLeft, Math.max(minLeft, rect.left + dx));
  const top = Math.min(viewHeight - keep, Math.max(0, rect.top + dy));
  return { dx: left - rect.left, dy: top - rect.top };
}

/** The top a dialog keeps while its content grows or shrinks: where it opened (centred then),
 *  so its buttons stay under the pointer; raised only as far as a taller dialog needs to stay
 *  `margin` inside the window. */
export function heldDialogTop(
  openedTop: number,
  height: number,
  viewHeight: number,
  margin = 12,
): number {
  return Math.max(margin, Math.min(openedTop, viewHeight - margin - height));
}
