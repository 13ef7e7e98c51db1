// The private-key files an export would leave behind, for the export dialog's notice.
import type { ConnectionNode, TreeNode } from "../connections/types";
import { connectionsIn } from "../workspace/tree";

export interface KeyRef {
  id: string;
  project: string;
  name: string;
  keyPath: string;
  certPath?: string;
}

export function keyFileRefs(projects: ReadonlyArray<{ name: string; nodes: unknown[] }>): KeyRef[] {
  const out: KeyRef[] = [];
  for (const p of projects) {
    for (const c of connectionsIn(p.nodes as TreeNode[]) as ConnectionNode[]) {
      const auth = c.ssh?.auth;
      if (auth?.method !== "privateKey") continue;
      out.push({
        id: c.id,
        project: p.name,
        name: c.name,
        keyPath: auth.keyPath,
        ...(auth.certPath ? { certPath: auth.certPath } : {}),
      });
    }
  }
  return out;
}

export function keyListText(refs: readonly KeyRef[], certWord: string): string {
  return refs
    .map(
      (r) =>
        `${r.project} / ${r.name}: ${r.keyPath}${r.certPath ? ` (${certWord}: ${r.certPath})` : ""}`,
    )
    .join("\n");
}

export function importSummary(projects: unknown[]): { tunnels: number; folders: number } {
  let tunnels = 0;
  let folders = 0;
  for (const p of projects) {
    if (!p || typeof p !== "object") continue;
    const o = p as Record<string, unknown>;
    if (Array.isArray(o.tunnels)) tunnels += o.tunnels.length;
    if (Array.isArray(o.tunnelFolders)) folders += o.tunnelFolders.length;
  }
  return { tunnels, folders };
}
