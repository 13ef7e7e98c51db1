// Where keyboard focus goes back to when a dialog closes: the element that had it before the
// first of the open dialogs, so a chain of dialogs (a key question, then a password) ends
// where it began, in the terminal or the file list the user was typing in. A dialog opened
// from a context menu finds focus nowhere (the menu is gone): it returns to the element that
// had focus before the menu.

const kPassing = "[role=dialog], [role=menu]";

let outside: HTMLElement | null = null;
let lastFocused: HTMLElement | null = null;
let watching = false;

function watch(doc: Document) {
  if (watching) return;
  watching = true;
  doc.addEventListener("focusin", (e) => {
    const el = e.target;
    if (el instanceof HTMLElement && !el.closest(kPassing)) lastFocused = el;
  });
}

/** Called as a dialog opens (before it takes focus): the element to give focus back to. */
export function focusBeforeDialog(doc: Document = document): HTMLElement | null {
  watch(doc);
  const el = doc.activeElement;
  if (el instanceof HTMLElement && el !== doc.body) {
    // Focus inside another dialog: the chain keeps the element from before its first one.
    if (!el.closest("[role=dialog]")) outside = el.closest("[role=menu]") ? lastFocused : el;
  } else {
    outside = lastFocused?.isConnected ? lastFocused : null;
  }
  return outside;
}

/**
 * Called once a dialog is gone: focus returns to `target` when it was left nowhere (or in the
 * dialog), no other dialog is open, and `target` is still on the page.
 */
export function returnFocus(
  target: HTMLElement | null,
  dialog: HTMLElement | null,
  doc: Document = document,
): void {
  if (!target || !target.isConnected) return;
  const now = doc.activeElement;
  const lost = !now || now === doc.body || (dialog !== null && dialog.contains(now));
  if (!lost || doc.querySelector("[role=dialog]") !== null) return;
  target.focus();
}
