// A tab's icon and its connection status dot, as the tab bar and the pane headers show them.
import { protocolInfo } from "../connections/catalogue";
import type { TabKind } from "../connections/types";
import { type ToolKind, isToolKind } from "./store/types";
import type { Tab } from "./tabStore";

// One icon per kind of tab: a kind left out does not compile.
const kToolIcons: Record<ToolKind, string> = {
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

const kTabIcons: Record<TabKind, string> = {
  terminal: "terminal",
  files: "folder-sync",
  rdp: "monitor",
  vnc: "monitor",
  db: "database",
  web: "globe",
};

export function tabIcon(tab: Tab): string {
  if (isToolKind(tab.kind)) return kToolIcons[tab.kind];
  if (tab.adhoc) return protocolInfo(tab.adhoc.protocol ?? "ssh").icon;
  return kTabIcons[tab.kind];
}

export function StatusDot({ status }: { status?: string }) {
  if (!status) return null;
  return <span className={`status-dot ${status}`} />;
}
