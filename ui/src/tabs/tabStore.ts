// Open tabs, split panes, MultiExec, tab groups and running tunnels: one store of five slices
// (tabs/store/), each seeing the whole store.
import { create } from "zustand";
import { createGroupsSlice } from "./store/groupsSlice";
import { forgetLocalShells } from "./store/localPrograms";
import { createMultiExecSlice } from "./store/multiExecSlice";
import { createPanesSlice } from "./store/panesSlice";
import { createTabsSlice } from "./store/tabsSlice";
import { createTunnelsSlice, forgetTunnelMemory } from "./store/tunnelsSlice";
import type { TabState } from "./store/types";

export { groupChanged } from "./store/groupsSlice";
export { cachedLocalShells, forgetLocalShells } from "./store/localPrograms";
export { askPasswordIfMissing } from "./store/passwords";
export { sameFile } from "./store/tabsSlice";
export {
  type AnyTabKind,
  type EditorFile,
  type Tab,
  type TabState,
  type TabStatus,
  type ToolKind,
  type TunnelState,
  type TunnelStatus,
  isToolTab,
  tabTitle,
} from "./store/types";

export const useTabStore = create<TabState>()((...a) => ({
  ...createTabsSlice(...a),
  ...createPanesSlice(...a),
  ...createMultiExecSlice(...a),
  ...createGroupsSlice(...a),
  ...createTunnelsSlice(...a),
}));

/** For tests: forgets the remembered tunnel passwords and the shell list. */
export function resetTabMemory() {
  forgetTunnelMemory();
  forgetLocalShells();
}
