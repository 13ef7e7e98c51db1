// One value of a database session's state, for parts of the pane that draw apart from it.
import { useCallback, useRef, useSyncExternalStore } from "react";
import type { DbSession } from "./session";

/**
 * The component draws again only when the picked value changes: by identity, or by `same`
 * for a value picked afresh at each change (a list, a pair).
 */
export function useSessionValue<T>(
  session: DbSession,
  pick: (s: DbSession) => T,
  same: (a: T, b: T) => boolean = Object.is,
): T {
  const subscribe = useCallback((fn: () => void) => session.subscribe(fn), [session]);
  const last = useRef<{ value: T } | null>(null);
  return useSyncExternalStore(subscribe, () => {
    const value = pick(session);
    if (last.current && same(last.current.value, value)) return last.current.value;
    last.current = { value };
    return value;
  });
}
