// A files tab: its own file session (files_connect) under a fresh identifier per attempt,
// and the browser once connected.
import { useEffect } from "react";
import { protocolInfo } from "../connections/catalogue";
import { JumpChainError, withJumpChain } from "../connections/jumpChain";
import { newId } from "../connections/newId";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { filesConnect, filesDisconnect } from "../ipc/files";
import { errorKind, errorText } from "../ipc/invoke";
import type { TabContentProps } from "../shell/tabContent";
import { tabConnection } from "../tabs/store/view";
import { useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { FileBrowser } from "./FileBrowser";
import { files } from "./filesStore";

const ignore = () => undefined;

function failureText(error: unknown): string {
  if (error instanceof JumpChainError) return translateUi(error.message, error.values);
  return errorText(error);
}

export function FilesTab({ tabId }: TabContentProps) {
  useLanguageStore((s) => s.lang);
  const tab = useTabStore((s) => s.tabs.find((t) => t.id === tabId));
  const attempt = tab?.attempt ?? 0;

  useEffect(() => {
    const store = useTabStore.getState();
    const t = store.tabs.find((x) => x.id === tabId);
    const node = t && tabConnection(t);
    const ws = useWorkspaceStore.getState().workspace;
    if (!t || !node || !ws) return;
    const sessionId = newId();
    let live = true;
    store.updateTab(tabId, { status: "connecting", sessionId: undefined, error: undefined });
    const connect = async () => {
      const connection = withJumpChain(ws, node, t.jumpSecrets);
      await filesConnect(sessionId, connection, t.secret ?? null);
    };
    connect().then(
      () => {
        // A tab closed or retried meanwhile lets the late session go at once.
        if (!live) return void filesDisconnect(sessionId).catch(ignore);
        useTabStore.getState().updateTab(tabId, { status: "connected", sessionId });
      },
      (error: unknown) => {
        if (live)
          useTabStore.getState().updateTab(tabId, {
            status: "error",
            error: failureText(error),
            errorKind: errorKind(error),
          });
      },
    );
    return () => {
      live = false;
      files().forget(sessionId);
      void filesDisconnect(sessionId).catch(ignore);
    };
  }, [tabId, attempt]);

  if (!tab) return null;
  const node = tabConnection(tab);
  if (tab.status === "connected" && tab.sessionId) {
    return (
      <div className="files-tab">
        <FileBrowser
          ctx={{
            sessionId: tab.sessionId,
            tabId,
            connectionId: tab.connectionId,
            host: tab.title,
          }}
          start={{ remoteDir: node?.files?.remoteDir, localDir: node?.files?.localDir }}
        />
      </div>
    );
  }
  if (tab.status === "connecting" || tab.status === undefined) {
    const label = node ? translateUi(protocolInfo(node.protocol ?? "ssh").label) : "";
    return (
      <div className="files-tab-state muted" data-state="connecting">
        {translateUi("Conectando a {destino}…", {
          destino: node ? `${label} · ${node.name}` : tab.title,
        })}
      </div>
    );
  }
  return (
    <div className="files-tab-state" data-state="error">
      <p role="alert">{tab.error || translateUi("Desconectado.")}</p>
      <button type="button" onClick={() => void useTabStore.getState().retry(tabId)}>
        {translateUi("Conectar de novo")}
      </button>
    </div>
  );
}
