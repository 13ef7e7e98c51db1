// MultiExec: what is typed in one terminal of the shown group goes to every visible one.
import { translateUi } from "../../i18n/translate";
import { toast } from "../../shell/uiStore";
import * as P from "../panes";
import type { TabSlice } from "./types";
import { viewTools } from "./view";

export interface MultiExecSlice {
  multiExec: boolean;

  toggleMultiExec(): void;
  /** The sessions a keystroke in that tab goes to. */
  inputTargets(tabId: string): string[];
}

export const createMultiExecSlice: TabSlice<MultiExecSlice> = (set, get) => {
  const { view, setView, inGroup } = viewTools(set, get);
  return {
    multiExec: P.startView(null).multiExec,

    toggleMultiExec() {
      const tabs = inGroup(get().currentGroup);
      const terminals = tabs.filter((t) => t.kind === "terminal").map((t) => t.id);
      const r = P.toggleMultiExec(
        view(),
        terminals,
        tabs.map((t) => t.id),
      );
      if ("needTwo" in r) {
        toast("info", translateUi("Abra pelo menos 2 sessões para usar o MultiExec."));
        return;
      }
      setView(r);
    },
    inputTargets(tabId) {
      const tabs = get().tabs;
      return P.inputTargets(
        view(),
        tabId,
        (id) => tabs.find((t) => t.id === id)?.sessionId,
        (id) => tabs.find((t) => t.id === id)?.kind === "terminal",
      );
    },
  };
};
