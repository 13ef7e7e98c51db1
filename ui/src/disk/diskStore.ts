// The disk usage view's state: the path to analyse, the running scan and its progress, the
// loaded rows, what is expanded, the sort and the chosen view. One view, one scan at a time.
import { create } from "zustand";
import { newId } from "../connections/newId";
import { Channel } from "../ipc/channel";
import { errorText } from "../ipc/invoke";
import { notify } from "../lib/notices";
import { readStored, writeStored } from "../lib/storage";
import * as api from "./api";
import {
  type DiskNode,
  type DiskProgress,
  type DiskSummary,
  type DiskTopFile,
  type SortColumn,
  type SortState,
  type VisibleRow,
  clampNameWidth,
  folderKey,
  kInitialSort,
  kNameWidthKey,
  nextSort,
} from "./model";

export type DiskViewMode = "folders" | "top";

export interface DiskState {
  drives: string[];
  path: string;
  scanId: string | null;
  /** The path the shown result was scanned from. */
  scanned: string;
  scanning: boolean;
  progress: DiskProgress | null;
  summary: DiskSummary | null;
  root: DiskNode | null;
  loaded: Record<string, DiskNode[]>;
  expanded: Set<string>;
  top: DiskTopFile[];
  sort: SortState;
  view: DiskViewMode;
  nameWidth: number;
  loadDrives(): Promise<void>;
  setPath(path: string): void;
  analyse(path?: string): Promise<void>;
  stop(): void;
  toggle(row: VisibleRow): Promise<void>;
  sortBy(column: SortColumn): void;
  setView(view: DiskViewMode): void;
  setNameWidth(width: number): void;
  close(): void;
}

const storedWidth = () => {
  const raw = readStored(kNameWidthKey);
  return clampNameWidth(raw === null ? Number.NaN : Number(raw));
};

const cleared = {
  summary: null,
  root: null,
  loaded: {},
  expanded: new Set<string>(),
  top: [],
};

export const useDiskStore = create<DiskState>()((set, get) => ({
  drives: [],
  path: "",
  scanId: null,
  scanned: "",
  scanning: false,
  progress: null,
  ...cleared,
  sort: kInitialSort,
  view: "folders",
  nameWidth: storedWidth(),

  async loadDrives() {
    try {
      const drives = await api.diskDrives();
      set((s) => ({ drives, path: s.path || (drives[0] ?? "") }));
    } catch (error) {
      notify("error", errorText(error));
    }
  },

  setPath: (path) => set({ path }),

  async analyse(given) {
    const path = (given ?? get().path).trim();
    if (path === "" || get().scanning) return;
    const previous = get().scanId;
    if (previous) void api.diskClose(previous).catch(() => undefined);
    const scanId = newId();
    set({
      ...cleared,
      expanded: new Set(),
      path: given ?? get().path,
      scanId,
      scanned: path,
      scanning: true,
      progress: { files: 0, dirs: 0, bytes: 0, current: path },
    });
    const channel = new Channel<DiskProgress>((m) => {
      if (get().scanId === scanId) set({ progress: m });
    });
    const mine = () => get().scanId === scanId;
    try {
      const summary = await api.diskScan(scanId, path, channel);
      if (!mine()) return;
      set({ summary });
      const root = await api.diskRoot(scanId);
      if (!mine()) return;
      set({ root });
      if (root) {
        const rows = await api.diskChildren(scanId, []);
        if (!mine()) return;
        set((s) => ({
          loaded: { ...s.loaded, [folderKey([])]: rows },
          expanded: new Set([...s.expanded, folderKey([])]),
        }));
      }
      const top = await api.diskTopFiles(scanId);
      if (mine()) set({ top });
    } catch (error) {
      if (mine()) {
        set({ ...cleared, expanded: new Set() });
        notify("error", errorText(error));
      }
    } finally {
      channel.close();
      if (mine()) set({ scanning: false, progress: null });
    }
  },

  stop() {
    const { scanId, scanning } = get();
    if (scanId && scanning) void api.diskCancel(scanId).catch(() => undefined);
  },

  async toggle(row) {
    const { expanded, loaded, scanId } = get();
    if (expanded.has(row.key)) {
      const next = new Set(expanded);
      next.delete(row.key);
      set({ expanded: next });
      return;
    }
    if (!scanId) return;
    if (!loaded[row.key]) {
      try {
        const rows =
          row.node.kind === "files"
            ? await api.diskFiles(scanId, row.path)
            : await api.diskChildren(scanId, row.path);
        if (get().scanId !== scanId) return;
        set((s) => ({ loaded: { ...s.loaded, [row.key]: rows } }));
      } catch (error) {
        notify("error", errorText(error));
        return;
      }
    }
    set((s) => ({ expanded: new Set([...s.expanded, row.key]) }));
  },

  sortBy: (column) => set((s) => ({ sort: nextSort(s.sort, column) })),
  setView: (view) => set({ view }),

  setNameWidth(width) {
    const nameWidth = clampNameWidth(width);
    set({ nameWidth });
    writeStored(kNameWidthKey, String(nameWidth));
  },

  close() {
    const { scanId } = get();
    if (scanId) void api.diskClose(scanId).catch(() => undefined);
    set({ ...cleared, expanded: new Set(), scanId: null, scanning: false, progress: null });
  },
}));
