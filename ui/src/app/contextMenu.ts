// Inside the window the page's own context menu shows only where text is edited.

const kNonTextInputs = new Set([
  "button",
  "checkbox",
  "color",
  "file",
  "hidden",
  "image",
  "radio",
  "range",
  "reset",
  "submit",
]);

export function allowsNativeContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("textarea")) return true;
  const input = target.closest("input");
  if (input) return !kNonTextInputs.has(input.type.toLowerCase());
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** Returns the function that removes the guard. */
export function installContextMenuGuard(doc: Document = document): () => void {
  const onContextMenu = (event: Event) => {
    if (!allowsNativeContextMenu(event.target)) event.preventDefault();
  };
  doc.addEventListener("contextmenu", onContextMenu);
  return () => doc.removeEventListener("contextmenu", onContextMenu);
}
