// A lock takes the vault's contents out of the back end's memory; the page lets go of its
// copies too: the revealed values, the items and an open draft.
import { useRevealStore } from "./reveal";
import { useVaultStatusStore } from "./vaultStatusStore";
import { useVaultStore } from "./vaultStore";

/** Returns the function that stops following the lock. */
export function forgetVaultOnLock(): () => void {
  return useVaultStatusStore.subscribe((now, before) => {
    const wasUnlocked = before.status?.unlocked === true;
    if (wasUnlocked && now.status?.unlocked !== true) {
      useRevealStore.getState().hideAll();
      useVaultStore.getState().reset();
    }
  });
}
