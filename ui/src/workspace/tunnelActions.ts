// What the workspace store does to a project's tunnels and their folders, each as one
// change of the document.
import { newId } from "../connections/newId";
import type { Tunnel, TunnelFolder } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { type WorkspaceDoc, tunnelFoldersOf, tunnelsOf, withProject } from "./doc";
import { canMoveTunnelFolder, duplicateTunnelRecord } from "./tunnelFolders";

export interface TunnelActions {
  upsertTunnel(projectId: string, tunnel: Tunnel): boolean;
  setConnectionTunnels(projectId: string, connectionId: string, tunnels: Tunnel[]): boolean;
  duplicateTunnel(projectId: string, tunnelId: string): boolean;
  removeTunnel(projectId: string, tunnelId: string): boolean;
  moveTunnel(projectId: string, tunnelId: string, direction: -1 | 1): boolean;
  dropTunnel(
    projectId: string,
    tunnelId: string,
    folderId: string | null,
    beforeId: string | null,
  ): boolean;
  setTunnelFolder(projectId: string, tunnelId: string, folderId: string | null): boolean;
  addTunnelFolder(projectId: string, parentId: string | null, name: string): string | null;
  renameTunnelFolder(projectId: string, folderId: string, name: string): boolean;
  toggleTunnelFolder(projectId: string, folderId: string): boolean;
  removeTunnelFolder(projectId: string, folderId: string): boolean;
  moveTunnelFolder(projectId: string, folderId: string, parentId: string | null): boolean;
}

type Mutate = (change: (doc: WorkspaceDoc) => WorkspaceDoc) => boolean;

export function tunnelActions(mutate: Mutate): TunnelActions {
  return {
    upsertTunnel: (projectId, tunnel) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => {
          const list = tunnelsOf(p);
          const at = list.findIndex((t) => t.id === tunnel.id);
          return {
            ...p,
            tunnels: at >= 0 ? list.map((t, i) => (i === at ? tunnel : t)) : [...list, tunnel],
          };
        }),
      ),
    setConnectionTunnels: (projectId, connectionId, tunnels) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => ({
          ...p,
          tunnels: [...tunnelsOf(p).filter((t) => t.sshConnectionId !== connectionId), ...tunnels],
        })),
      ),
    duplicateTunnel: (projectId, tunnelId) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => {
          const list = tunnelsOf(p);
          const at = list.findIndex((t) => t.id === tunnelId);
          if (at < 0) return p;
          const copy = duplicateTunnelRecord(
            list,
            list[at] as Tunnel,
            newId(),
            translateUi("(cópia)"),
          );
          return { ...p, tunnels: [...list.slice(0, at + 1), copy, ...list.slice(at + 1)] };
        }),
      ),
    removeTunnel: (projectId, tunnelId) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => ({
          ...p,
          tunnels: tunnelsOf(p).filter((t) => t.id !== tunnelId),
        })),
      ),
    moveTunnel: (projectId, tunnelId, direction) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => {
          const list = [...tunnelsOf(p)];
          const at = list.findIndex((t) => t.id === tunnelId);
          if (at < 0) return p;
          const folder = list[at]?.folderId ?? null;
          for (let i = at + direction; i >= 0 && i < list.length; i += direction) {
            if ((list[i]?.folderId ?? null) === folder) {
              [list[at], list[i]] = [list[i] as Tunnel, list[at] as Tunnel];
              return { ...p, tunnels: list };
            }
          }
          return p;
        }),
      ),
    dropTunnel: (projectId, tunnelId, folderId, beforeId) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => {
          if (beforeId === tunnelId) return p;
          const list = tunnelsOf(p);
          const moving = list.find((t) => t.id === tunnelId);
          if (!moving) return p;
          const rest = list.filter((t) => t.id !== tunnelId);
          const placed = { ...moving, folderId };
          const at = beforeId ? rest.findIndex((t) => t.id === beforeId) : -1;
          return {
            ...p,
            tunnels:
              at >= 0 ? [...rest.slice(0, at), placed, ...rest.slice(at)] : [...rest, placed],
          };
        }),
      ),
    setTunnelFolder: (projectId, tunnelId, folderId) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => ({
          ...p,
          tunnels: tunnelsOf(p).map((t) => (t.id === tunnelId ? { ...t, folderId } : t)),
        })),
      ),
    addTunnelFolder(projectId, parentId, name) {
      const folder: TunnelFolder = {
        id: newId(),
        name: name.trim() || translateUi("Nova pasta"),
        parentId,
        expanded: true,
      };
      const ok = mutate((doc) =>
        withProject(doc, projectId, (p) => ({
          ...p,
          tunnelFolders: [...tunnelFoldersOf(p), folder],
        })),
      );
      return ok ? folder.id : null;
    },
    renameTunnelFolder: (projectId, folderId, name) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => ({
          ...p,
          tunnelFolders: tunnelFoldersOf(p).map((f) =>
            f.id === folderId && name.trim() !== "" ? { ...f, name: name.trim() } : f,
          ),
        })),
      ),
    toggleTunnelFolder: (projectId, folderId) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => ({
          ...p,
          tunnelFolders: tunnelFoldersOf(p).map((f) =>
            f.id === folderId ? { ...f, expanded: f.expanded === false } : f,
          ),
        })),
      ),
    removeTunnelFolder: (projectId, folderId) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) => {
          const folder = tunnelFoldersOf(p).find((f) => f.id === folderId);
          if (!folder) return p;
          const up = folder.parentId ?? null;
          return {
            ...p,
            tunnelFolders: tunnelFoldersOf(p)
              .filter((f) => f.id !== folderId)
              .map((f) => (f.parentId === folderId ? { ...f, parentId: up } : f)),
            tunnels: tunnelsOf(p).map((t) =>
              t.folderId === folderId ? { ...t, folderId: up } : t,
            ),
          };
        }),
      ),
    moveTunnelFolder: (projectId, folderId, parentId) =>
      mutate((doc) =>
        withProject(doc, projectId, (p) =>
          canMoveTunnelFolder(tunnelFoldersOf(p), folderId, parentId)
            ? {
                ...p,
                tunnelFolders: tunnelFoldersOf(p).map((f) =>
                  f.id === folderId ? { ...f, parentId } : f,
                ),
              }
            : p,
        ),
      ),
  };
}
