// The vault view's state, shared with the password generator.
import { errorText } from "../ipc/invoke";
import {
  type ItemSummary,
  vaultFolderCreate,
  vaultFolderDelete,
  vaultFolderRename,
  vaultFoldersList,
  vaultItemDelete,
  vaultItemReveal,
  vaultItemSave,
  vaultItemsList,
} from "../ipc/vaultItems";
import { create } from "zustand";
import { toast } from "../shell/uiStore";
import { type ItemDraft, type ItemKind, draftOfItem, draftToInput } from "./draft";
import { parentOf } from "./tree";

export interface StartNewOptions {
  folder?: string;
  password?: string;
  withTotp?: boolean;
}

export interface VaultViewState {
  items: ItemSummary[];
  folders: string[];
  loaded: boolean;
  selectedId: string | null;
  /** Where new items and folders go; empty for the root. */
  currentFolder: string;
  draft: ItemDraft | null;
  /** Changes whenever a new draft replaces the editor. */
  draftKey: number;
  /** The item the list brings into sight (after a save or a move), raised each time. */
  reveal: { id: string; n: number } | null;

  load(): Promise<void>;
  select(id: string | null): void;
  selectFolder(path: string): void;
  startNew(kind: ItemKind, options?: StartNewOptions): void;
  startEdit(id: string): Promise<void>;
  updateDraft(change: Partial<ItemDraft>): void;
  cancelEdit(): void;
  save(draft: ItemDraft): Promise<boolean>;
  remove(id: string): Promise<void>;
  toggleFavorite(id: string): Promise<void>;
  moveItem(id: string, folder: string, favorite?: boolean): Promise<void>;
  createFolder(path: string): Promise<boolean>;
  renameFolder(from: string, to: string): Promise<boolean>;
  deleteFolder(path: string): Promise<void>;
  /** Forgets everything read from the vault (it was locked). */
  reset(): void;
}

const kEmpty = {
  items: [] as ItemSummary[],
  folders: [] as string[],
  loaded: false,
  selectedId: null,
  currentFolder: "",
  draft: null,
  reveal: null,
};

const showError = (error: unknown) => void toast("error", errorText(error));

export const useVaultStore = create<VaultViewState>()((set, get) => {
  const find = (id: string) => get().items.find((i) => i.id === id);
  const newDraft = (draft: ItemDraft | null) => set((s) => ({ draft, draftKey: s.draftKey + 1 }));
  const revealItem = (id: string) => set((s) => ({ reveal: { id, n: (s.reveal?.n ?? 0) + 1 } }));
  // A lock in the middle of a command must not bring back what the lock dropped.
  let epoch = 0;

  return {
    ...kEmpty,
    draftKey: 0,

    async load() {
      const at = epoch;
      try {
        const [items, folders] = await Promise.all([vaultItemsList(), vaultFoldersList()]);
        if (at === epoch) set({ items, folders, loaded: true });
      } catch (error) {
        if (at !== epoch) return;
        set({ loaded: true });
        showError(error);
      }
    },

    select(id) {
      set({ selectedId: id, currentFolder: (id && find(id)?.folder) || "" });
      newDraft(null);
    },
    selectFolder: (path) => set({ currentFolder: path }),

    startNew(kind, { folder, password, withTotp } = {}) {
      const login = kind === "login";
      set({ selectedId: null });
      newDraft({
        kind,
        title: "",
        username: "",
        url: "",
        folder: folder ?? get().currentFolder,
        favorite: false,
        password: password ?? (login ? "" : null),
        notes: login ? null : "",
        totp: login ? "" : null,
        focusTotp: withTotp === true,
      });
    },

    async startEdit(id) {
      const item = find(id);
      if (!item) return;
      const at = epoch;
      let notes: string | null = "";
      if (item.hasNotes) {
        // An unreadable note stays as it is: the save keeps it instead of clearing it.
        notes = await vaultItemReveal(id, "notes").then(
          (text) => text ?? "",
          () => null,
        );
      }
      if (at !== epoch) return;
      set({ selectedId: id });
      newDraft(draftOfItem(item, notes));
    },

    updateDraft(change) {
      const draft = get().draft;
      if (draft) set({ draft: { ...draft, ...change } });
    },
    cancelEdit: () => newDraft(null),

    async save(draft) {
      try {
        const id = await vaultItemSave(draftToInput(draft));
        await get().load();
        set({ selectedId: id, currentFolder: draft.folder.trim() });
        revealItem(id);
        newDraft(null);
        return true;
      } catch (error) {
        showError(error);
        return false;
      }
    },

    async remove(id) {
      try {
        await vaultItemDelete([id]);
        set({ selectedId: null });
        newDraft(null);
      } catch (error) {
        showError(error);
      }
      await get().load();
    },

    async toggleFavorite(id) {
      const item = find(id);
      if (item) await get().moveItem(id, item.folder ?? "", !item.favorite);
    },

    async moveItem(id, folder, favorite) {
      const item = find(id);
      if (!item) return;
      try {
        await vaultItemSave({
          id: item.id,
          kind: item.kind,
          title: item.title,
          username: item.username ?? "",
          url: item.url ?? "",
          folder,
          favorite: favorite ?? item.favorite,
          password: { op: "keep" },
          notes: { op: "keep" },
          totp: { op: "keep" },
        });
      } catch (error) {
        showError(error);
      }
      await get().load();
      if (find(id)) revealItem(id);
    },

    async createFolder(path) {
      try {
        const created = await vaultFolderCreate(path);
        await get().load();
        set({ currentFolder: created });
        return true;
      } catch (error) {
        showError(error);
        return false;
      }
    },

    async renameFolder(from, to) {
      try {
        const renamed = await vaultFolderRename(from, to);
        await get().load();
        set({ currentFolder: renamed });
        return true;
      } catch (error) {
        showError(error);
        return false;
      }
    },

    async deleteFolder(path) {
      try {
        await vaultFolderDelete(path);
        set({ currentFolder: parentOf(path) });
      } catch (error) {
        showError(error);
      }
      await get().load();
    },

    reset() {
      epoch++;
      set({ ...kEmpty });
      newDraft(null);
    },
  };
});
