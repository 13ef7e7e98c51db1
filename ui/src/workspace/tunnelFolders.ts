// Tunnel folders of a project and the tunnels' place in them.
import type { Tunnel, TunnelFolder } from "../connections/types";

interface WithTunnels {
  tunnels: unknown[];
  tunnelFolders: unknown[];
  [key: string]: unknown;
}

/**
 * A folder whose parent is missing or that sits on a cycle of parents goes to the root; a
 * tunnel whose folder is missing goes to the root. A project that needs nothing is returned
 * as it is.
 */
export function repairTunnelFolders<P extends WithTunnels>(project: P): P {
  const folders = project.tunnelFolders as TunnelFolder[];
  const tunnels = project.tunnels as Tunnel[];
  const ids = new Set(folders.map((f) => f.id));
  const byId = new Map(folders.map((f) => [f.id, f]));
  let changed = false;
  const fixedFolders = folders.map((f) => {
    const parent = f.parentId ?? null;
    if (parent === null) {
      if (f.parentId === undefined) return f;
      return f;
    }
    let broken = !ids.has(parent);
    if (!broken) {
      let at: string | null = parent;
      for (let i = 0; at !== null && i < folders.length; i++) {
        if (at === f.id) {
          broken = true;
          break;
        }
        at = byId.get(at)?.parentId ?? null;
      }
    }
    if (!broken) return f;
    changed = true;
    return { ...f, parentId: null };
  });
  const fixedTunnels = tunnels.map((t) => {
    if (t.folderId === undefined || t.folderId === null || ids.has(t.folderId)) return t;
    changed = true;
    return { ...t, folderId: null };
  });
  return changed ? { ...project, tunnelFolders: fixedFolders, tunnels: fixedTunnels } : project;
}

/** Whether `folderId` may move under `parentId` (null = root) without going inside itself. */
export function canMoveTunnelFolder(
  folders: readonly TunnelFolder[],
  folderId: string,
  parentId: string | null,
): boolean {
  const byId = new Map(folders.map((f) => [f.id, f]));
  let at = parentId;
  for (let i = 0; at !== null && i < 100; i++) {
    if (at === folderId) return false;
    at = byId.get(at)?.parentId ?? null;
  }
  return true;
}

/** The names from the root down to the folder, joined by " / " (at most 50 levels). */
export function tunnelFolderPath(folders: readonly TunnelFolder[], id: string): string {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const names: string[] = [];
  let at: string | null = id;
  for (let i = 0; at !== null && i < 50; i++) {
    const f = byId.get(at);
    if (!f) break;
    names.unshift(f.name);
    at = f.parentId ?? null;
  }
  return names.join(" / ");
}

/** The duplicate of a tunnel: a free name and the next free listen port on that address. */
export function duplicateTunnelRecord(
  tunnels: readonly Tunnel[],
  t: Tunnel,
  id: string,
  copyWord: string,
): Tunnel {
  const names = new Set(tunnels.map((x) => x.name));
  let name = `${t.name} ${copyWord}`;
  for (let n = 2; names.has(name); n++) name = `${t.name} ${copyWord} ${n}`;
  const used = new Set(tunnels.filter((x) => x.bindHost === t.bindHost).map((x) => x.bindPort));
  let port = t.bindPort;
  do port = Math.min(65535, port + 1);
  while (used.has(port) && port < 65535);
  return { ...structuredClone(t), id, name, bindPort: port, startWithConnection: false };
}
