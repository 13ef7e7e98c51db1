// The health tab's one sample: the connection as the back end reads it, with the secrets an
// open tab of it holds.
import { findConnection, withJumpChain } from "../connections/jumpChain";
import { translateUi } from "../i18n/translate";
import { type HealthSample, healthSample } from "../ipc/health";
import { errorText } from "../ipc/invoke";
import { useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";

/** The connection as the tab's sample sends it, with the secrets an open tab of it holds. */
export async function sampleOf(tabId: string): Promise<HealthSample> {
  const tab = useTabStore.getState().tabs.find((t) => t.id === tabId);
  const ws = useWorkspaceStore.getState().workspace;
  const node = tab?.connectionId && ws ? findConnection(ws, tab.connectionId) : undefined;
  if (!tab || !ws || !node) throw new Error(translateUi("A conexão não existe mais."));
  const holder = useTabStore
    .getState()
    .tabs.find((t) => t.connectionId === node.id && t.id !== tabId && (t.secret || t.jumpSecrets));
  let connection;
  try {
    connection = withJumpChain(ws, node, holder?.jumpSecrets);
  } catch (e) {
    const values = (e as { values?: Record<string, string | number> }).values;
    throw new Error(translateUi(errorText(e), values));
  }
  return healthSample(tabId, connection, holder?.secret ?? null);
}
