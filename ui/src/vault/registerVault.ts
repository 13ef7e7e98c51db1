// The vault's screens in the shell: the vault tab's content, the generator dialog, and
// dropping what page memory holds of the vault when it is locked.
import { PasswordGenDialog } from "../generator/PasswordGenDialog";
import { registerDialog } from "../shell/dialogRegistry";
import { registerTabContent } from "../shell/tabContent";
import { useVaultStatusStore } from "./vaultStatusStore";
import { useRevealStore } from "./reveal";
import { VaultView } from "./VaultView";
import { useVaultStore } from "./vaultStore";

let registered = false;

export function registerVaultScreens(): void {
  if (registered) return;
  registered = true;
  registerTabContent("vault", VaultView);
  registerDialog("passwordGen", PasswordGenDialog);

  // A lock takes the vault's contents out of memory; the page lets go of its copies too.
  useVaultStatusStore.subscribe((now, before) => {
    const wasUnlocked = before.status?.unlocked === true;
    if (wasUnlocked && now.status?.unlocked !== true) {
      useRevealStore.getState().hideAll();
      useVaultStore.getState().reset();
    }
  });
}
