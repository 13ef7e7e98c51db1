// Dialogs open one at a time, or one over another (one level): the lower one waits, hidden,
// and comes back when the top one closes.

export interface DialogDesc {
  type: string;
  props?: Record<string, unknown>;
}

export interface DialogStack {
  dialog: DialogDesc | null;
  under: DialogDesc | null;
}

export function openOnStack(stack: DialogStack, desc: DialogDesc, over = false): DialogStack {
  // "over" without a dialog open is a plain open; a third level drops the lowest.
  if (over && stack.dialog) return { dialog: desc, under: stack.dialog };
  return { dialog: desc, under: null };
}

export function closeTop(stack: DialogStack): DialogStack {
  return { dialog: stack.under, under: null };
}
