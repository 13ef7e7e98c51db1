// The main area: group row, tab bar, MultiExec bar, the panes and the welcome screen.
import { Keyboard, X } from "lucide-react";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { NodeIcon } from "../components/icons";
import { paneCount } from "./panes";
import { type Tab, isToolTab, tabTitle, useTabStore } from "./tabStore";
import { tabContent } from "../shell/tabContent";
import { StatusDot, tabIcon } from "./tabIcon";
import { TabBar } from "./TabBar";
import { GroupRow } from "./GroupRow";
import { Welcome } from "./Welcome";

/** A tab whose screen arrives with its subsystem says so. */
function PendingPane({ tab }: { tab: Tab }) {
  return (
    <div className="pane-pending" data-tab-kind={tab.kind}>
      <NodeIcon fallback={tabIcon(tab)} size={40} />
      <h3>{tabTitle(tab)}</h3>
      <p className="muted">{translateUi("Esta aba ainda não está disponível nesta versão.")}</p>
    </div>
  );
}

function TabContent({ tab }: { tab: Tab }) {
  const Content = tabContent(tab.kind);
  if (Content) return <Content tabId={tab.id} />;
  return <PendingPane tab={tab} />;
}

function PaneHeader({ pane, tabId }: { pane: number; tabId: string | null }) {
  const allTabs = useTabStore((s) => s.tabs);
  const currentGroup = useTabStore((s) => s.currentGroup);
  const tabs = allTabs.filter((t) => (t.groupKey ?? null) === currentGroup);
  const panes = useTabStore((s) => s.panes);
  const s = useTabStore.getState();
  const tab = tabs.find((t) => t.id === tabId);
  return (
    <div className="pane-header">
      {tab && <NodeIcon fallback={tabIcon(tab)} size={14} />}
      {tab && !isToolTab(tab) && <StatusDot status={tab.status} />}
      <select
        title={translateUi("Escolher o que este painel mostra")}
        value={tabId ?? ""}
        onChange={(e) => s.assignPane(pane, e.target.value || null)}
      >
        <option value="">{translateUi("— painel vazio —")}</option>
        {tabs.map((t) => (
          <option key={t.id} value={t.id}>
            {panes.includes(t.id) && t.id !== tabId
              ? `${tabTitle(t)} ${translateUi("(em outro painel)")}`
              : tabTitle(t)}
          </option>
        ))}
      </select>
      <span className="spacer" />
      <button
        type="button"
        className="icon-button"
        title={translateUi("Fechar este painel (a sessão continua aberta na aba)")}
        onClick={() => s.closePane(pane)}
      >
        <X size={12} />
      </button>
    </div>
  );
}

export function TabArea() {
  // Page-made tab titles follow the language.
  useLanguageStore((s) => s.lang);
  const all = useTabStore((s) => s.tabs);
  const current = useTabStore((s) => s.currentGroup);
  const layout = useTabStore((s) => s.layout);
  const panes = useTabStore((s) => s.panes);
  const activeId = useTabStore((s) => s.activeId);
  const focused = useTabStore((s) => s.focusedPane);
  const multiExec = useTabStore((s) => s.multiExec);
  const s = useTabStore.getState();
  const groupTabs = all.filter((t) => (t.groupKey ?? null) === current);
  const split = layout !== "single";
  const n = paneCount(layout);
  const paneOf = (id: string) => (split ? panes.indexOf(id) : id === activeId ? 0 : -1);
  const connectedShown = panes.filter((p) =>
    all.find((t) => t.id === p && t.kind === "terminal" && t.status === "connected"),
  ).length;
  return (
    <div className="tab-root">
      <GroupRow />
      <TabBar />
      {multiExec && split && (
        <div className="multiexec-bar">
          <Keyboard size={14} />
          <strong>{translateUi("MultiExec ativo")}</strong>
          <span>
            {" — "}
            {translateUi("o que você digitar vai para {n} terminal(is) ao mesmo tempo.", {
              n: connectedShown,
            })}{" "}
            {translateUi("Feche um painel para deixá-lo de fora.")}
          </span>
          <button type="button" onClick={() => s.toggleMultiExec()}>
            {translateUi("Desligar")}
          </button>
        </div>
      )}
      {groupTabs.length === 0 && <Welcome />}
      <div className={`pane-grid layout-${layout}`} hidden={groupTabs.length === 0}>
        {split &&
          Array.from({ length: n }, (_, i) => (
            <div
              key={`slot${i}`}
              className={`pane-slot slot-${i}${i === focused ? " focused" : ""}`}
              onPointerDown={() =>
                panes[i] ? i !== focused && s.setActive(panes[i] as string) : s.assignPane(i, null)
              }
            >
              <PaneHeader pane={i} tabId={panes[i] ?? null} />
              {!panes[i] && (
                <p className="muted pane-empty">
                  {translateUi(
                    "Escolha um terminal acima, clique numa aba ou abra uma conexão — ela aparece neste painel.",
                  )}
                </p>
              )}
            </div>
          ))}
        {all.map((t) => {
          const pane = (t.groupKey ?? null) === current ? paneOf(t.id) : -1;
          return (
            <div
              key={t.id}
              className={`tab-content${pane >= 0 ? ` in-slot-${pane}` : ""}`}
              hidden={pane < 0}
              data-content-for={t.id}
            >
              <TabContent tab={t} />
            </div>
          );
        })}
      </div>
    </div>
  );
}
