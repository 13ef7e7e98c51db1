// The view's authenticator codes: polled while any listed item has a key.
import { useEffect, useMemo, useReducer, useState } from "react";
import { vaultTotpCodes } from "../ipc/vaultItems";
import type { ItemSummary } from "../ipc/vaultItems";
import { TotpPoller } from "./totpCodes";

export function useTotpCodes(items: readonly ItemSummary[]) {
  const [, changed] = useReducer((n: number) => n + 1, 0);
  const [poller] = useState(
    () => new TotpPoller({ fetch: vaultTotpCodes, now: () => Date.now(), changed }),
  );
  const ids = useMemo(() => items.filter((i) => i.hasTotp).map((i) => i.id), [items]);
  useEffect(() => {
    poller.setIds(ids);
  }, [poller, ids]);
  useEffect(() => () => poller.stop(), [poller]);
  return { poller, now: Date.now() };
}
