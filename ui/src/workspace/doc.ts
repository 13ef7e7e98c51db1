// The workspace document's shape and the helpers that change one project of it.
import type { Tunnel, TunnelFolder, TreeNode } from "../connections/types";
import type { Settings } from "../settings/model/defaults";

export interface Project {
  id: string;
  name: string;
  nodes: unknown[];
  tunnels: unknown[];
  tunnelFolders: unknown[];
  [key: string]: unknown;
}

export interface WorkspaceDoc {
  version: 1;
  projects: Project[];
  settings: Settings;
  tabGroups: unknown[];
}

/** The project's copy with its tree (or tunnels) changed; other projects stay shared. */
export function withProject(
  doc: WorkspaceDoc,
  id: string,
  f: (p: Project) => Project,
): WorkspaceDoc {
  return { ...doc, projects: doc.projects.map((p) => (p.id === id ? f(p) : p)) };
}

export const nodesOf = (p: Project) => p.nodes as TreeNode[];
export const tunnelsOf = (p: Project) => p.tunnels as Tunnel[];
export const tunnelFoldersOf = (p: Project) => p.tunnelFolders as TunnelFolder[];
