// Requests to open a connection by id (desktop shortcuts, a second launch). A request that
// arrives while the workspace is not loaded yet, or while the lock screen is up, waits for
// both instead of being reported as a deleted connection.
import { translateUi } from "../i18n/translate";
import { listen } from "../ipc/events";
import { toast } from "../shell/uiStore";
import { useVaultStatusStore } from "../vault/vaultStatusStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { useTabStore } from "../tabs/tabStore";
import { findConnection } from "../connections/jumpChain";

const pending: string[] = [];

const ready = () =>
  useWorkspaceStore.getState().workspace !== null &&
  useVaultStatusStore.getState().status?.unlocked === true;

function openNow(id: string) {
  const ws = useWorkspaceStore.getState().workspace;
  if (!ws || !findConnection(ws, id)) {
    toast(
      "error",
      translateUi(
        "A conexão deste atalho não existe mais (foi apagada ou o projeto foi removido).",
      ),
    );
    return;
  }
  void useTabStore.getState().openConnection(id);
}

function drain() {
  while (ready() && pending.length > 0) openNow(pending.shift() as string);
}

export function requestOpenConnection(id: string): void {
  if (!id) return;
  if (ready()) openNow(id);
  else pending.push(id);
}

/** Listens for "app://open-connection" for the page's whole life; returns the stop function. */
export function installOpenConnectionHandler(): () => void {
  const stops = [
    listen<unknown>("app://open-connection", (payload) => {
      const id =
        typeof payload === "string"
          ? payload
          : payload && typeof payload === "object"
            ? (payload as { id?: unknown }).id
            : undefined;
      if (typeof id === "string") requestOpenConnection(id);
    }),
    useWorkspaceStore.subscribe(drain),
    useVaultStatusStore.subscribe(drain),
  ];
  return () => stops.forEach((s) => s());
}

/** For tests. */
export function pendingOpenRequests(): readonly string[] {
  return pending;
}
export function clearOpenRequests(): void {
  pending.length = 0;
}
