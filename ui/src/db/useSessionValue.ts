// One value of a database session's state (or of its schema panel's), for parts of the pane
// that draw apart from it.
import { useCallback, useSyncExternalStore } from "react";
import type { DbSchema, SchemaView } from "./schema";
import type { DbSession } from "./session";

/** The component draws again only when the picked value changes (compare by identity). */
export function useSessionValue<T>(session: DbSession, pick: (s: DbSession) => T): T {
  const subscribe = useCallback((fn: () => void) => session.subscribe(fn), [session]);
  return useSyncExternalStore(subscribe, () => pick(session));
}

/** The same for one value of the schema panel's state. */
export function useSchemaValue<T>(schema: DbSchema, pick: (v: SchemaView) => T): T {
  const subscribe = useCallback((fn: () => void) => schema.subscribe(fn), [schema]);
  return useSyncExternalStore(subscribe, () => pick(schema.view));
}
