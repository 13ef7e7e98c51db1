// Duplicating a connection or a folder: the copy has fresh identifiers, so none of the vault's
// secrets (keyed by identifier) comes along. Said at once, rather than met as a missing
// password on the first connect.
import { translateUi } from "../i18n/translate";
import { secretStatus } from "../ipc/commands";
import { toast } from "../shell/uiStore";
import { nodesOf } from "../workspace/doc";
import { connectionsIn, findNode } from "../workspace/tree";
import { useWorkspaceStore } from "../workspace/workspaceStore";

export async function duplicateAndTell(projectId: string, nodeId: string): Promise<string | null> {
  const ws = useWorkspaceStore.getState();
  const project = ws.workspace?.projects.find((p) => p.id === projectId);
  const node = project ? findNode(nodesOf(project), nodeId) : undefined;
  const copyId = ws.duplicateNode(projectId, nodeId);
  if (!copyId || !node) return copyId;
  const ids = connectionsIn([node]).map((c) => c.id);
  if (ids.length === 0) return copyId;
  // A locked vault or an older build: nothing to tell for sure, so nothing is said.
  const status = await secretStatus(ids).catch(() => null);
  const kept = ids.filter((id) => {
    const s = status?.[id];
    return s?.hasPassword || s?.hasPassphrase || s?.hasPrivateKey;
  }).length;
  if (kept > 0)
    toast(
      "info",
      translateUi(
        "A cópia não leva as senhas e chaves guardadas no cofre: informe-as na cópia ao editá-la ou ao conectar.",
      ),
    );
  return copyId;
}
