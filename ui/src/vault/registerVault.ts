// The vault's screens in the shell: the vault tab's content, the generator dialog, and
// dropping what page memory holds of the vault when it is locked.
import { PasswordGenDialog } from "../generator/PasswordGenDialog";
import { provideShellAction, shellAction } from "../shell/actions";
import { registerDialog } from "../shell/dialogRegistry";
import { fillSlot, useShellSlots } from "../shell/slots";
import { registerTabContent } from "../shell/tabContent";
import { useVaultStatusStore } from "../stores/vaultStatusStore";
import { useRevealStore } from "./reveal";
import { VaultView } from "./VaultView";
import { useVaultStore } from "./vaultStore";

export const kVaultTab = { kind: "vault", id: "vault" } as const;

let registered = false;

export function registerVaultScreens(): void {
  if (registered) return;
  registered = true;
  registerTabContent(kVaultTab.kind, VaultView);
  registerDialog("passwordGen", PasswordGenDialog);

  // Until a tab area opens tabs, the vault tab is the whole tab area.
  if (!shellAction("openVaultTab")) {
    provideShellAction("openVaultTab", () => {
      if (!useShellSlots.getState().slots.tabArea) fillSlot("tabArea", VaultView);
    });
  }

  // A lock takes the vault's contents out of memory; the page lets go of its copies too.
  useVaultStatusStore.subscribe((now, before) => {
    const wasUnlocked = before.status?.unlocked === true;
    if (wasUnlocked && now.status?.unlocked !== true) {
      useRevealStore.getState().hideAll();
      useVaultStore.getState().reset();
    }
  });
}
