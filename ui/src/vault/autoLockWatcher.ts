// Locks the vault after the security settings' idle time without keyboard or mouse use in
// the window. Time spent locked never counts.

export const kAutoLockTickMs = 15_000;
const kActivityEvents = ["keydown", "pointerdown", "pointermove", "wheel", "mousedown"] as const;

export interface AutoLockOptions {
  /** Minutes of the lock delay; 0 (or absent) never locks. */
  delayMinutes(): number | undefined;
  isUnlocked(): boolean;
  lock(): Promise<void>;
  target?: Pick<EventTarget, "addEventListener" | "removeEventListener">;
  /** Activity the page does not see itself (keys the window hands a remote desktop). */
  activity?: (touch: () => void) => () => void;
  now?: () => number;
}

/** Returns the function that stops the watcher. */
export function startAutoLockWatcher({
  delayMinutes,
  isUnlocked,
  lock,
  target = window,
  activity,
  now = Date.now,
}: AutoLockOptions): () => void {
  let lastActivity = now();
  const touch = () => {
    lastActivity = now();
  };
  for (const name of kActivityEvents) target.addEventListener(name, touch, { passive: true });
  const stopActivity = activity?.(touch);

  const timer = setInterval(() => {
    const delay = delayMinutes() ?? 0;
    if (!isUnlocked()) {
      touch();
      return;
    }
    if (delay > 0 && now() - lastActivity >= delay * 60_000) {
      touch();
      lock().catch(() => undefined);
    }
  }, kAutoLockTickMs);

  return () => {
    clearInterval(timer);
    stopActivity?.();
    for (const name of kActivityEvents) target.removeEventListener(name, touch);
  };
}
