// A run of a streaming tool command in a dialog: results stored by key as they arrive, one
// redraw per animation frame however many arrive in it.
import { useCallback, useEffect, useRef, useState } from "react";

export interface StreamRun<K, V> {
  id: string;
  got: Map<K, V>;
  done: boolean;
  cancelled: boolean;
}

export function useStreamRun<K, V>() {
  const [run, setRun] = useState<StreamRun<K, V> | null>(null);
  const [, setFrame] = useState(0);
  const pending = useRef(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  const redraw = useCallback(() => {
    if (pending.current || !live.current) return;
    pending.current = true;
    requestAnimationFrame(() => {
      pending.current = false;
      if (live.current) setFrame((n) => n + 1);
    });
  }, []);
  const start = useCallback((id: string) => {
    const fresh: StreamRun<K, V> = { id, got: new Map(), done: false, cancelled: false };
    setRun(fresh);
    return fresh;
  }, []);
  const store = useCallback(
    (r: StreamRun<K, V>, key: K, value: V) => {
      r.got.set(key, value);
      redraw();
    },
    [redraw],
  );
  const finish = useCallback((r: StreamRun<K, V>, patch: Partial<StreamRun<K, V>> = {}) => {
    Object.assign(r, patch);
    if (live.current) setRun({ ...r });
  }, []);
  /** Forgets the last run and what it found. */
  const clear = useCallback(() => setRun(null), []);
  return { run, start, store, finish, clear };
}
