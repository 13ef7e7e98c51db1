// A tab's icon and its connection status dot, as the tab bar and the pane headers show them.
import { protocolInfo } from "../connections/catalogue";
import { type Tab, isToolTab } from "./tabStore";

const kToolIcons: Record<string, string> = {
  tunnels: "network",
  ping: "radio",
  mtr: "router",
  health: "cpu",
  editor: "code",
  diff: "layers",
  vault: "lock",
  notes: "flag",
  disk: "hard-drive",
};

export function tabIcon(tab: Tab): string {
  if (isToolTab(tab)) return kToolIcons[tab.kind] ?? "server";
  if (tab.adhoc) return protocolInfo(tab.adhoc.protocol ?? "ssh").icon;
  const kinds: Record<string, string> = {
    terminal: "terminal",
    files: "folder-sync",
    rdp: "monitor",
    vnc: "monitor",
    db: "database",
    web: "globe",
  };
  return kinds[tab.kind] ?? "server";
}

export function StatusDot({ status }: { status?: string }) {
  if (!status) return null;
  return <span className={`status-dot ${status}`} />;
}
