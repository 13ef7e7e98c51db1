// Short notices (the page's toasts) raised by model code, which may not reach the shell's
// store: the shell listens here and shows them.
export type NoticeKind = "success" | "info" | "error";
type Listener = (kind: NoticeKind, text: string) => void;

const listeners = new Set<Listener>();

export function notify(kind: NoticeKind, text: string): void {
  for (const l of [...listeners]) l(kind, text);
}

/** Follows the notices; returns the function that stops. */
export function onNotice(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
