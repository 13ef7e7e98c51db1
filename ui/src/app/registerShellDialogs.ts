// The shell's own dialogs: settings, about and what's new.
import { SettingsDialog } from "../settings/SettingsDialog";
import { registerDialog } from "../shell/dialogRegistry";
import { AboutDialog, WhatsNewDialog } from "../shell/InfoDialogs";

export function registerShellDialogs(): void {
  registerDialog("settings", SettingsDialog);
  registerDialog("about", AboutDialog);
  registerDialog("whatsnew", WhatsNewDialog);
}
