// Plugs the network tools into the shell: the port-check and scan dialogs, the ping and route
// tabs, and the actions the menus and the settings call.
import "../tools/tools.css";
import { provideShellAction } from "../shell/actions";
import { registerDialog } from "../shell/dialogRegistry";
import { registerTabContent } from "../shell/tabContent";
import { toast, ui } from "../shell/uiStore";
import { MtrTab } from "../tools/MtrTab";
import { NetScanDialog } from "../tools/NetScanDialog";
import { PingTab } from "../tools/PingTab";
import { PortCheckDialog } from "../tools/PortCheckDialog";
import type { AlertEvent } from "../tools/ping";
import { forgetSound, playAlert, wakeAudio } from "../tools/sounds";

let registered = false;

export function registerTools(): void {
  if (registered) return;
  registered = true;
  registerDialog("ports", PortCheckDialog);
  registerDialog("netscan", NetScanDialog);
  registerTabContent("ping", PingTab);
  registerTabContent("mtr", MtrTab);
  provideShellAction("openPortCheck", (host?: string, ports?: number[]) =>
    ui().openDialog({ type: "ports", props: { host: host ?? "", ...(ports ? { ports } : {}) } }),
  );
  provideShellAction("openNetworkScan", () => ui().openDialog({ type: "netscan" }));
  provideShellAction("playPingWarning", (event: AlertEvent, file?: string) => {
    wakeAudio();
    if (file) forgetSound(file);
    return playAlert(event, file, (t) => toast("error", t));
  });
}
