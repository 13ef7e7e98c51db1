// The view's authenticator codes: polled while any listed item has a key.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { vaultTotpCodes } from "../ipc/vaultItems";
import type { ItemSummary } from "../ipc/vaultItems";
import { TotpPoller } from "./totpCodes";

/** The poller only; its ticks do not redraw the caller (see useTotpTick). */
export function useTotpCodes(items: readonly ItemSummary[]): TotpPoller {
  const [poller] = useState(() => new TotpPoller({ fetch: vaultTotpCodes, now: () => Date.now() }));
  const ids = useMemo(() => items.filter((i) => i.hasTotp).map((i) => i.id), [items]);
  useEffect(() => {
    poller.setIds(ids);
  }, [poller, ids]);
  useEffect(() => () => poller.stop(), [poller]);
  return poller;
}

const kStill = () => () => undefined;

/** Redraws the calling component on every tick while `live`; call it only where a code shows. */
export function useTotpTick(poller: TotpPoller, live = true): number {
  const [frozen] = useState(poller.version);
  useSyncExternalStore(live ? poller.subscribe : kStill, live ? poller.version : () => frozen);
  return Date.now();
}
