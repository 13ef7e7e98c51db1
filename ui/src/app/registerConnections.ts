// Plugs the connection screens into the shell: side-bar views, the tab area, dialogs and the
// actions the shell's menus call.
import "./connections.css";
import { ConnectionDialog } from "../editor/ConnectionDialog";
import { listen } from "../ipc/events";
import { hasBridge } from "../ipc/invoke";
import { ExportDialog } from "../projects/ExportDialog";
import { ImportDialog } from "../projects/ImportDialog";
import { provideShellAction } from "../shell/actions";
import { registerDialog } from "../shell/dialogRegistry";
import { registerTabContent } from "../shell/tabContent";
import { ui } from "../shell/uiStore";
import { fillSlot, setShellCounts } from "../shell/slots";
import { GroupsSidebar, TabGroupsDialog } from "../tabs/GroupsViews";
import { TabArea } from "../tabs/TabArea";
import type { Layout } from "../tabs/panes";
import { type TunnelStatus, useTabStore } from "../tabs/tabStore";
import { isHostTool } from "../tabs/store/types";
import { ConnectionsSidebar } from "../tree/ConnectionsSidebar";
import { FolderDialog, ProjectDialog } from "../tree/ProjectDialog";
import { TunnelDialog } from "../tunnels/TunnelDialog";
import { TunnelManager } from "../tunnels/TunnelManager";
import { installOpenConnectionHandler, requestOpenConnection } from "./openRequests";

const kShellLayouts: Record<string, Layout> = {
  "1": "single",
  "2h": "cols2",
  "2v": "rows2",
  "3": "main3",
  "4": "grid4",
};

let registered = false;

/** Dialogs, slots and actions; safe to call more than once. */
export function registerConnections(): void {
  if (registered) return;
  registered = true;
  registerDialog("connection", ConnectionDialog);
  registerDialog("project", ProjectDialog);
  registerDialog("folder", FolderDialog);
  registerDialog("tunnel", TunnelDialog);
  registerDialog("export", ExportDialog);
  registerDialog("import", ImportDialog);
  registerDialog("tabGroups", TabGroupsDialog);
  fillSlot("sidebar:connections", ConnectionsSidebar);
  fillSlot("sidebar:groups", GroupsSidebar);
  fillSlot("tabArea", TabArea);
  registerTabContent("tunnels", TunnelManager);

  const tabs = () => useTabStore.getState();
  provideShellAction("openConnection", (id: string) => requestOpenConnection(id));
  provideShellAction("openTunnelsTab", () => tabs().openTunnelsTab());
  provideShellAction("openVaultTab", () => tabs().openVaultTab());
  provideShellAction("openNotesTab", () => tabs().openNotesTab());
  provideShellAction("closeAllTabs", () => void tabs().closeAllTabs());
  provideShellAction("setPaneLayout", (layout: string) =>
    tabs().setLayout(kShellLayouts[layout] ?? "single"),
  );
  provideShellAction("toggleMultiExec", () => tabs().toggleMultiExec());
  provideShellAction("tabGroupMenu", () => ui().openDialog({ type: "tabGroups" }));
  provideShellAction("openToolTab", (kind: string, host: string) =>
    isHostTool(kind) ? tabs().openHostTool(kind, host) : null,
  );

  // The status bar's counts follow the tabs and the tunnels.
  useTabStore.subscribe((s) => {
    setShellCounts({
      sessions: s.tabs.filter((t) => t.status === "connected").length,
      tunnels: Object.values(s.tunnels).filter((t) => t.status === "active").length,
    });
  });
}

/** Listeners for the page's whole life (outside the lock screen); returns the stop function. */
export function startConnectionListeners(): () => void {
  if (!hasBridge()) return () => undefined;
  const stops = [
    installOpenConnectionHandler(),
    listen<{ tunnelId?: string; status?: TunnelStatus; error?: string; sessionId?: string }>(
      "tunnel://status",
      (e) => e && useTabStore.getState().applyTunnelStatus(e),
    ),
  ];
  void useTabStore.getState().syncActiveTunnels();
  return () => stops.forEach((s) => s());
}
