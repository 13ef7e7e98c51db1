import { create } from "zustand";
import { workspaceLoad, workspaceSave } from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { translateUi } from "../i18n/translate";
import { type Section, type SectionName, type Settings } from "../settings/defaults";
import { isRecord, normalizeSettings } from "../settings/normalize";
import { sortTree } from "../workspace/treeOrder";
import { useLanguageStore } from "./languageStore";
import { toast } from "./uiStore";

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
    return out as Project;
  });
  return {
    version: 1,
    projects,
    settings: normalizeSettings(doc.settings),
    tabGroups: Array.isArray(doc.tabGroups) ? doc.tabGroups : [],
  };
}

type Patch = Record<string, unknown>;

export interface WorkspaceState {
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
          toast(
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
        const lang = useLanguageStore.getState().lang;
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
  };
});

export const useSettings = () => useWorkspaceStore((s) => s.workspace?.settings ?? null);
