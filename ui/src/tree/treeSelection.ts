// The node selected in the side bar's tree. Besides a click or a key in the tree, another view
// may select one (the active tab's connection); the tree then scrolls it into sight.
import { create } from "zustand";

export interface TreeSelection {
  project: string;
  id: string;
}

interface TreeSelectionState {
  selected: TreeSelection | null;
  /** Raised by every selection the tree should bring into sight. */
  reveal: number;
  select(selected: TreeSelection | null, reveal?: boolean): void;
}

export const useTreeSelection = create<TreeSelectionState>()((set) => ({
  selected: null,
  reveal: 0,
  select: (selected, reveal = false) =>
    set((s) => ({ selected, reveal: reveal ? s.reveal + 1 : s.reveal })),
}));
