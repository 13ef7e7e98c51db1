// One value of a database session's state, for parts of the pane that draw apart from it.
import { useCallback, useSyncExternalStore } from "react";
import type { DbSession } from "./session";

/** The component draws again only when the picked value changes (compare by identity). */
export function useSessionValue<T>(session: DbSession, pick: (s: DbSession) => T): T {
  const subscribe = useCallback((fn: () => void) => session.subscribe(fn), [session]);
  return useSyncExternalStore(subscribe, () => pick(session));
}
