import { create } from "zustand";
import { secretDelete, webClearProfile, workspaceLoad, workspaceSave } from "../ipc/commands";
import { newId } from "../connections/newId";
import type { ConnectionNode, FolderNode, TreeNode } from "../connections/types";
import {
  connectionsIn,
  copyWithFreshIds,
  findNode,
  insertNode,
  isFolder,
  isInside,
  mapNode,
  parentOf,
  takeNode,
} from "./tree";
import { repairTunnelFolders } from "./tunnelFolders";
import { errorText } from "../ipc/invoke";
import { currentLang, translateUi } from "../i18n/translate";
import { type Section, type SectionName } from "../settings/model/defaults";
import { isRecord, normalizeSettings } from "../settings/model/normalize";
import { sortTree } from "./treeOrder";
import { notify } from "../lib/notices";
import { type Project, type WorkspaceDoc, nodesOf, tunnelsOf, withProject } from "./doc";
import { type TunnelActions, tunnelActions } from "./tunnelActions";

export type { Project, WorkspaceDoc } from "./doc";

/**
 * The loaded document as the front end keeps it: version 1, projects with their lists,
 * complete settings, tab groups. Other top-level members are dropped.
 */
export function normalizeWorkspace(loaded: unknown): WorkspaceDoc {
  const doc = isRecord(loaded) ? loaded : {};
  const projects = (Array.isArray(doc.projects) ? doc.projects : []).filter(isRecord).map((p) => {
    const out: Record<string, unknown> = { ...p };
    for (const key of ["nodes", "tunnels", "tunnelFolders"]) {
      if (!Array.isArray(out[key])) {
        delete out[key]; // a missing list goes after the project's other members
        out[key] = [];
      }
    }
    return repairTunnelFolders(out as Project);
  });
  return {
    version: 1,
    projects,
    settings: normalizeSettings(doc.settings),
    tabGroups: Array.isArray(doc.tabGroups) ? doc.tabGroups : [],
  };
}

type Patch = Record<string, unknown>;

export interface WorkspaceState extends TunnelActions {
  workspace: WorkspaceDoc | null;
  loadError: string | null;
  loading: boolean;
  load(): Promise<void>;
  /** Stores change(document) and queues its save; false when no document is loaded. */
  mutate(change: (doc: WorkspaceDoc) => WorkspaceDoc): boolean;
  /** Resolves when every save queued so far has reached the back end. */
  whenSaved(): Promise<void>;
  updateSettings(section: SectionName, patch: Patch): boolean;
  /** Replaces a whole section (to remove keys that a patch cannot). */
  setSettingsSection(section: SectionName, value: Section): boolean;
  updateTerminalSettings(patch: Patch): boolean;
  updateSftpSettings(patch: Patch): boolean;
  updateSnapshotSettings(patch: Patch): boolean;
  updateToolsSettings(patch: Patch): boolean;
  updateCommandsSettings(patch: Patch): boolean;
  updateSecuritySettings(patch: Patch): boolean;
  updateLoggingSettings(patch: Patch): boolean;
  updateUiSettings(patch: Patch): boolean;
  updateAiSettings(patch: Patch): boolean;
  updateUpdateSettings(patch: Patch): boolean;
  setManualOrder(on: boolean): boolean;

  addProject(name: string, icon?: string, color?: string, iconImage?: string): string | null;
  updateProject(projectId: string, patch: Patch): boolean;
  removeProject(projectId: string): boolean;
  importProjects(projects: unknown[]): boolean;
  addNode(projectId: string, parentId: string | null, node: TreeNode): boolean;
  updateNode(projectId: string, nodeId: string, patch: Patch): boolean;
  removeNode(projectId: string, nodeId: string): boolean;
  dropNode(
    fromProject: string,
    nodeId: string,
    toProject: string,
    toFolder: string | null,
    beforeId: string | null,
  ): boolean;
  duplicateNode(projectId: string, nodeId: string): string | null;
  toggleExpanded(projectId: string, nodeId: string | null): boolean;
  addTabGroup(group: TabGroupRecord): boolean;
  updateTabGroup(id: string, patch: Patch): boolean;
  removeTabGroup(id: string): boolean;
}

export interface TabGroupRecord {
  id: string;
  name: string;
  connectionIds: string[];
  zooms?: Array<number | null>;
  layout?: string;
  panes?: Array<string | null>;
  activeConnectionId?: string | null;
  [key: string]: unknown;
}

const ignoreFailure = () => undefined;

// Secrets and isolated browser profiles of connections that are gone; failures do not matter.
function forgetConnections(connections: ConnectionNode[]) {
  if (connections.length === 0) return;
  void secretDelete(connections.map((c) => c.id)).catch(ignoreFailure);
  for (const c of connections) {
    if (c.web?.isolatedSession === true) void webClearProfile(c.id).catch(ignoreFailure);
  }
}

// Saves reach the back end one at a time, in the order of the changes.
let saveChain: Promise<void> = Promise.resolve();

export const useWorkspaceStore = create<WorkspaceState>()((set, get) => {
  const section =
    (name: SectionName) =>
    (patch: Patch): boolean =>
      get().updateSettings(name, patch);
  return {
    workspace: null,
    loadError: null,
    loading: false,

    async load() {
      set({ loading: true });
      try {
        const doc = normalizeWorkspace(await workspaceLoad());
        set({ workspace: doc, loadError: null, loading: false });
      } catch (error) {
        set({ loadError: errorText(error), loading: false });
      }
    },

    mutate(change) {
      const current = get().workspace;
      if (!current) return false;
      const next = change(current);
      set({ workspace: next });
      saveChain = saveChain.then(async () => {
        try {
          await workspaceSave(next);
        } catch (error) {
          notify(
            "error",
            translateUi("Não foi possível salvar: {erro}", { erro: errorText(error) }),
          );
          await get().load();
        }
      });
      return true;
    },

    whenSaved: () => saveChain,

    updateSettings: (name, patch) =>
      get().mutate((doc) => ({
        ...doc,
        settings: { ...doc.settings, [name]: { ...(doc.settings[name] as Section), ...patch } },
      })),
    setSettingsSection: (name, value) =>
      get().mutate((doc) => ({ ...doc, settings: { ...doc.settings, [name]: value } })),
    updateTerminalSettings: section("terminal"),
    updateSftpSettings: section("sftp"),
    updateSnapshotSettings: section("snapshot"),
    updateToolsSettings: section("tools"),
    updateCommandsSettings: section("commands"),
    updateSecuritySettings: section("security"),
    updateLoggingSettings: section("logging"),
    updateUiSettings: section("ui"),
    updateAiSettings: section("ai"),
    updateUpdateSettings: section("update"),

    setManualOrder: (on) =>
      get().mutate((doc) => {
        const lang = currentLang();
        // Turning manual order on writes the visible (sorted) order into the document.
        const projects = on
          ? doc.projects.map((p) => ({ ...p, nodes: sortTree(p.nodes as never[], lang) }))
          : doc.projects;
        return {
          ...doc,
          projects,
          settings: { ...doc.settings, tree: { ...doc.settings.tree, manualOrder: on } },
        };
      }),

    addProject(name, icon, color, iconImage) {
      const id = newId();
      const project: Project = {
        id,
        name,
        ...(icon !== undefined ? { icon } : {}),
        ...(color !== undefined ? { color } : {}),
        ...(iconImage !== undefined ? { iconImage } : {}),
        expanded: true,
        nodes: [],
        tunnels: [],
        tunnelFolders: [],
      };
      return get().mutate((doc) => ({ ...doc, projects: [...doc.projects, project] })) ? id : null;
    },
    updateProject: (projectId, patch) =>
      get().mutate((doc) => withProject(doc, projectId, (p) => ({ ...p, ...patch }))),
    removeProject(projectId) {
      const project = get().workspace?.projects.find((p) => p.id === projectId);
      if (project) forgetConnections(connectionsIn(nodesOf(project)));
      return get().mutate((doc) => ({
        ...doc,
        projects: doc.projects.filter((p) => p.id !== projectId),
      }));
    },
    importProjects(projects) {
      return get().mutate((doc) => {
        const names = new Set(doc.projects.map((p) => p.name));
        const added = projects.filter(isRecord).map((raw) => {
          const p: Record<string, unknown> = { ...raw };
          for (const key of ["nodes", "tunnels", "tunnelFolders"]) {
            if (!Array.isArray(p[key])) {
              delete p[key];
              p[key] = [];
            }
          }
          if (typeof p.name === "string" && names.has(p.name)) {
            p.name = `${p.name} (importado)`; // the same suffix in every language
          }
          return repairTunnelFolders(p as Project);
        });
        return { ...doc, projects: [...doc.projects, ...added] };
      });
    },
    addNode: (projectId, parentId, node) =>
      get().mutate((doc) =>
        withProject(doc, projectId, (p) => {
          if (parentId !== null) {
            const parent = findNode(nodesOf(p), parentId);
            if (!isFolder(parent)) return p;
          }
          return { ...p, expanded: true, nodes: insertNode(nodesOf(p), parentId, node) };
        }),
      ),
    updateNode: (projectId, nodeId, patch) =>
      get().mutate((doc) =>
        withProject(doc, projectId, (p) => ({
          ...p,
          nodes: mapNode(nodesOf(p), nodeId, (n) => ({ ...n, ...patch }) as TreeNode),
        })),
      ),
    removeNode(projectId, nodeId) {
      const project = get().workspace?.projects.find((p) => p.id === projectId);
      const node = project ? findNode(nodesOf(project), nodeId) : undefined;
      const gone = node ? connectionsIn([node]) : [];
      const goneIds = new Set(gone.map((c) => c.id));
      const stored = get().mutate((doc) =>
        withProject(doc, projectId, (p) => ({
          ...p,
          nodes: takeNode(nodesOf(p), nodeId).nodes,
          tunnels: tunnelsOf(p).filter((t) => !goneIds.has(t.sshConnectionId)),
        })),
      );
      if (stored) forgetConnections(gone);
      return stored;
    },
    dropNode(fromId, nodeId, toId, toFolder, beforeId) {
      const doc = get().workspace;
      if (!doc) return false;
      const from = doc.projects.find((p) => p.id === fromId);
      const to = doc.projects.find((p) => p.id === toId);
      if (!from || !to) return false;
      const node = findNode(nodesOf(from), nodeId);
      if (!node) return false;
      if (toFolder === nodeId || beforeId === nodeId) return false;
      if (fromId === toId) {
        if (toFolder !== null) {
          const target = findNode(nodesOf(from), toFolder);
          if (!isFolder(target) || isInside(nodesOf(from), nodeId, toFolder)) return false;
        }
        return get().mutate((d) =>
          withProject(d, fromId, (p) => {
            const taken = takeNode(nodesOf(p), nodeId);
            return { ...p, nodes: insertNode(taken.nodes, toFolder, node, beforeId) };
          }),
        );
      }
      if (toFolder !== null && !isFolder(findNode(nodesOf(to), toFolder))) return false;
      const movedIds = new Set(connectionsIn([node]).map((c) => c.id));
      const moving = tunnelsOf(from).filter((t) => movedIds.has(t.sshConnectionId));
      const stored = get().mutate((d) => ({
        ...d,
        projects: d.projects.map((p) => {
          if (p.id === fromId) {
            return {
              ...p,
              nodes: takeNode(nodesOf(p), nodeId).nodes,
              tunnels: tunnelsOf(p).filter((t) => !movedIds.has(t.sshConnectionId)),
            };
          }
          if (p.id === toId) {
            return {
              ...p,
              expanded: true,
              nodes: insertNode(nodesOf(p), toFolder, node, beforeId),
              tunnels: [...tunnelsOf(p), ...moving.map((t) => ({ ...t, folderId: null }))],
            };
          }
          return p;
        }),
      }));
      if (stored) {
        notify(
          "success",
          moving.length > 0
            ? translateUi("Movido para o projeto {projeto}, com {n} túnel(is).", {
                projeto: to.name,
                n: moving.length,
              })
            : translateUi("Movido para o projeto {projeto}.", { projeto: to.name }),
        );
      }
      return stored;
    },
    duplicateNode(projectId, nodeId) {
      const project = get().workspace?.projects.find((p) => p.id === projectId);
      const node = project ? findNode(nodesOf(project), nodeId) : undefined;
      if (!project || !node) return null;
      const copy = copyWithFreshIds(node, translateUi("(cópia)"));
      const parent = parentOf(nodesOf(project), nodeId);
      const ok = get().mutate((doc) =>
        withProject(doc, projectId, (p) => ({
          ...p,
          nodes: insertNode(nodesOf(p), parent ? parent.id : null, copy),
        })),
      );
      return ok ? copy.id : null;
    },
    toggleExpanded: (projectId, nodeId) =>
      get().mutate((doc) =>
        withProject(doc, projectId, (p) =>
          nodeId === null
            ? { ...p, expanded: p.expanded === false }
            : {
                ...p,
                nodes: mapNode(nodesOf(p), nodeId, (n) =>
                  isFolder(n) ? ({ ...n, expanded: n.expanded !== true } as FolderNode) : n,
                ),
              },
        ),
      ),
    addTabGroup: (group) =>
      get().mutate((doc) => ({ ...doc, tabGroups: [...doc.tabGroups, group] })),
    updateTabGroup: (id, patch) =>
      get().mutate((doc) => ({
        ...doc,
        tabGroups: doc.tabGroups.map((g) => (isRecord(g) && g.id === id ? { ...g, ...patch } : g)),
      })),
    removeTabGroup: (id) =>
      get().mutate((doc) => ({
        ...doc,
        tabGroups: doc.tabGroups.filter((g) => !(isRecord(g) && g.id === id)),
      })),
    ...tunnelActions((change) => get().mutate(change)),
  };
});

export const useSettings = () => useWorkspaceStore((s) => s.workspace?.settings ?? null);
