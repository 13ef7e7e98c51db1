// Whether anything of the page's own is drawn where a child web view would cover it: the
// window lays child views above the page, so they step aside while one is up.
import { useUiStore } from "../shell/uiStore";
import { useUpdateStore } from "../update/updateStore";
import { useVaultStatusStore } from "../vault/vaultStatusStore";

export function useOverlayCovers(): boolean {
  const ui = useUiStore(
    (s) =>
      s.dialog !== null ||
      s.menu !== null ||
      s.promptReq !== null ||
      s.confirmReq !== null ||
      s.hostKeys.length > 0 ||
      s.kbdPrompts.length > 0 ||
      s.toasts.length > 0,
  );
  const offer = useUpdateStore((s) => s.offer !== null);
  const locked = useVaultStatusStore((s) => s.status !== null && !s.status.unlocked);
  return ui || offer || locked;
}
