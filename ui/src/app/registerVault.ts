// The vault's screens in the shell: the vault tab's content, the generator dialog, and
// dropping what page memory holds of the vault when it is locked.
import { PasswordGenDialog } from "../generator/PasswordGenDialog";
import { registerDialog } from "../shell/dialogRegistry";
import { registerTabContent } from "../shell/tabContent";
import { forgetVaultOnLock } from "../vault/forgetOnLock";
import { VaultView } from "../vault/VaultView";

let registered = false;

export function registerVault(): void {
  if (registered) return;
  registered = true;
  registerTabContent("vault", VaultView);
  registerDialog("passwordGen", PasswordGenDialog);
  forgetVaultOnLock();
}
