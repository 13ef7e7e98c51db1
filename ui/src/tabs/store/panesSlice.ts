// The split screen of the shown group: its layout, which tab each pane shows, the focus.
import { translateUi } from "../../i18n/translate";
import { toast } from "../../shell/uiStore";
import * as P from "../panes";
import type { TabSlice } from "./types";
import { viewTools } from "./view";

export interface PanesSlice {
  layout: P.Layout;
  panes: Array<string | null>;
  focusedPane: number;
  activeId: string | null;

  setLayout(layout: P.Layout): void;
  assignPane(pane: number, id: string | null): void;
  closePane(pane: number): void;
  openBeside(id: string): void;
}

export const createPanesSlice: TabSlice<PanesSlice> = (set, get) => {
  const { view, setView, groupIds } = viewTools(set, get);
  const { layout, focusedPane, activeId } = P.startView(null);
  return {
    layout,
    panes: [], // no pane before the first tab
    focusedPane,
    activeId,

    setLayout(layout) {
      setView(P.setLayout(view(), layout, groupIds()));
    },
    assignPane(pane, id) {
      setView(P.assignPane(view(), pane, id));
    },
    closePane(pane) {
      setView(P.closePane(view(), pane));
    },
    openBeside(id) {
      const r = P.openBeside(view(), id);
      if ("tooMany" in r) {
        toast(
          "info",
          translateUi("A tela pode ser dividida em no máximo {n} terminais.", { n: P.kMaxPanes }),
        );
        return;
      }
      setView(r.view);
    },
  };
};
