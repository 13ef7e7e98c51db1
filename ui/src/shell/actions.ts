// Actions that screens built elsewhere provide to the shell's menus and bars (tabs, tools,
// side-bar views). An entry whose action nobody provides is shown disabled.

export type ShellActionName =
  | "openTunnelsTab"
  | "openVaultTab"
  | "openNotesTab"
  | "openToolTab"
  | "openPortCheck"
  | "openNetworkScan"
  | "openEditor"
  | "openFileInEditor"
  | "openCompare"
  | "openDiskUsage"
  | "closeAllTabs"
  | "tabGroupMenu"
  | "setPaneLayout"
  | "toggleMultiExec"
  | "toggleCommandPanel"
  | "terminalSnapshot"
  | "openConnection"
  | "filesDropped"
  | "filesView"
  | "groupsView"
  | "aiPanel"
  | "mcpCall"
  | "mcpTools"
  | "playPingWarning";

type Action = (...args: never[]) => unknown;
const actions = new Map<ShellActionName, Action>();
const listeners = new Set<() => void>();

export function provideShellAction(name: ShellActionName, action: Action): () => void {
  actions.set(name, action);
  listeners.forEach((l) => l());
  return () => {
    if (actions.get(name) === action) actions.delete(name);
    listeners.forEach((l) => l());
  };
}

export function shellAction<A extends unknown[]>(
  name: ShellActionName,
): ((...args: A) => unknown) | undefined {
  return actions.get(name) as ((...args: A) => unknown) | undefined;
}

export function onShellActionsChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
