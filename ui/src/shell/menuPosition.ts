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

/** Where a dialog's top goes while its content grows or shrinks: its bottom, and so its row of
 *  buttons, stays where it opened (centred then) under the pointer; only a dialog too tall for
 *  that stops at `margin` from the window's top. */
export function heldDialogTop(
  openedBottom: number,
  height: number,
  viewHeight: number,
  margin = 12,
): number {
  return Math.max(margin, Math.min(openedBottom, viewHeight - margin) - height);
}
