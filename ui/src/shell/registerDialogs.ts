// The dialogs this part of the front end owns.
import { SettingsDialog } from "../settings/SettingsDialog";
import { registerDialog } from "./dialogRegistry";
import { AboutDialog, WhatsNewDialog } from "./InfoDialogs";

export function registerShellDialogs(): void {
  registerDialog("settings", SettingsDialog);
  registerDialog("about", AboutDialog);
  registerDialog("whatsnew", WhatsNewDialog);
}
