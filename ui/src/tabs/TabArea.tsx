// The main area: group row, tab bar, MultiExec bar, the panes and the welcome screen.
import {
  ChevronLeft,
  ChevronRight,
  Columns2,
  Command,
  Keyboard,
  Layers,
  Network,
  Plus,
  X,
  XSquare,
} from "lucide-react";
import { type MouseEvent as ReactMouseEvent, useEffect, useRef, useState } from "react";
import { protocolInfo } from "../connections/catalogue";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { type MenuItem, ui } from "../shell/uiStore";
import { type TabGroupRecord, useWorkspaceStore } from "../workspace/workspaceStore";
import { NodeIcon } from "../components/icons";
import { isLocalEntry } from "./groups";
import { kLayouts, kMaxPanes, layoutLabels, paneCount } from "./panes";
import { type Tab, isToolTab, tabTitle, useTabStore } from "./tabStore";
import { tabContent, tabMenuItems } from "../shell/tabContent";
import { shellAction } from "../shell/actions";
import { keepActiveTabInSight } from "./tabStrip";
import { alsoWorksLine } from "./welcomeKinds";

const kToolIcons: Record<string, string> = {
  tunnels: "network",
  ping: "radio",
  mtr: "router",
  health: "cpu",
  editor: "code",
  diff: "layers",
  vault: "lock",
  notes: "flag",
  disk: "hard-drive",
};

function tabIcon(tab: Tab): string {
  if (isToolTab(tab)) return kToolIcons[tab.kind] ?? "server";
  if (tab.adhoc) return protocolInfo(tab.adhoc.protocol ?? "ssh").icon;
  const kinds: Record<string, string> = {
    terminal: "terminal",
    files: "folder-sync",
    rdp: "monitor",
    vnc: "monitor",
    db: "database",
    web: "globe",
  };
  return kinds[tab.kind] ?? "server";
}

function StatusDot({ status }: { status?: string }) {
  if (!status) return null;
  return <span className={`status-dot ${status}`} />;
}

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

function tabMenu(tab: Tab): MenuItem[] {
  const s = useTabStore.getState();
  const items: MenuItem[] = [];
  if (!isToolTab(tab)) {
    items.push(
      {
        label: translateUi("Reconectar"),
        action: () =>
          s.updateTab(tab.id, { attempt: (tab.attempt ?? 0) + 1, status: "connecting" }),
      },
      {
        label: translateUi("Duplicar sessão"),
        action: () => tab.connectionId && void s.openConnection(tab.connectionId, tab.adhoc),
      },
    );
  }
  const cid = tab.connectionId;
  if (!isToolTab(tab) && cid && (!tab.adhoc || isLocalEntry(cid))) {
    const open = s.tabs.filter((t) => t.connectionId === cid && !isToolTab(t)).length;
    const groups = (useWorkspaceStore.getState().workspace?.tabGroups ?? []) as TabGroupRecord[];
    for (const g of groups) {
      if (g.connectionIds.filter((x) => x === cid).length >= open) continue;
      items.push({
        label: translateUi("Adicionar ao grupo: {nome}", { nome: g.name }),
        action: () => {
          const zooms =
            g.zooms || typeof tab.zoom === "number"
              ? [...(g.zooms ?? g.connectionIds.map(() => null)), tab.zoom ?? null]
              : undefined;
          useWorkspaceStore
            .getState()
            .updateTabGroup(g.id, { connectionIds: [...g.connectionIds, cid], zooms });
        },
      });
    }
  }
  items.push(...tabMenuItems(tab.kind, tab.id));
  const others = s.openGroups.filter((g) => g !== (tab.groupKey ?? null));
  if (s.openGroups.length > 0) {
    for (const g of others)
      items.push({
        label: translateUi("Mover para o grupo: {nome}", { nome: s.groupNameOf(g) }),
        action: () => s.moveToGroup(tab.id, g),
      });
    if (tab.groupKey)
      items.push({
        label: translateUi("Mover para Avulsas"),
        action: () => s.moveToGroup(tab.id, null),
      });
  }
  items.push(
    {
      label: translateUi("Abrir em painel ao lado"),
      disabled: s.layout !== "single" && s.panes.includes(tab.id),
      action: () => s.openBeside(tab.id),
    },
    { separator: true },
    { label: translateUi("Fechar"), action: () => void s.requestCloseTab(tab.id) },
    {
      label: translateUi("Fechar outras"),
      action: async () => {
        for (const t of s.groupTabs())
          if (t.id !== tab.id && !(await useTabStore.getState().requestCloseTab(t.id))) break;
      },
    },
    { label: translateUi("Fechar todas"), action: () => void s.closeAllTabs() },
  );
  return items;
}

function groupsMenu(): MenuItem[] {
  const s = useTabStore.getState();
  const groups = (useWorkspaceStore.getState().workspace?.tabGroups ?? []) as TabGroupRecord[];
  const cur = s.currentGroup;
  const saved = cur !== null && groups.some((g) => g.id === cur);
  const noConn = !s.groupTabs().some((t) => !isToolTab(t));
  const items: MenuItem[] = groups.map((g) => ({
    label: translateUi("Abrir: {nome} ({n})", { nome: g.name, n: g.connectionIds.length }),
    action: () => void s.openTabGroup(g.id),
  }));
  items.push(
    { label: translateUi("Novo grupo de abas"), action: () => s.newDraftGroup() },
    { separator: true },
  );
  if (saved) {
    items.push(
      {
        label: translateUi("Salvar no grupo atual: {nome}", { nome: s.groupNameOf(cur) }),
        disabled: noConn,
        action: () => void s.saveGroup(cur),
      },
      {
        label: translateUi("Salvar como novo grupo…"),
        disabled: noConn,
        action: () => void s.saveGroupAs(cur),
      },
    );
  } else if (cur !== null) {
    items.push({
      label: translateUi("Salvar como grupo…"),
      disabled: noConn,
      action: () => void s.saveDraftGroup(cur),
    });
  } else {
    items.push({
      label: translateUi("Salvar abas abertas como grupo…"),
      disabled: noConn,
      action: () => void s.saveGroupAs(null),
    });
  }
  items.push(
    { separator: true },
    {
      label: translateUi("Gerenciar grupos de abas…"),
      action: () => ui().openDialog({ type: "tabGroups" }),
    },
  );
  return items;
}

function GroupRow() {
  const openGroups = useTabStore((s) => s.openGroups);
  const current = useTabStore((s) => s.currentGroup);
  const tabs = useTabStore((s) => s.tabs);
  useWorkspaceStore((s) => s.workspace?.tabGroups);
  const s = useTabStore.getState();
  if (openGroups.length === 0) return null;
  const loose = tabs.some((t) => !t.groupKey);
  const chips: Array<string | null> = [...(loose ? [null] : []), ...openGroups];
  return (
    <div className="group-row">
      {chips.map((g) => {
        const mine = tabs.filter((t) => (t.groupKey ?? null) === g);
        const bad = mine.filter((t) => t.status === "error" || t.status === "closed").length;
        const draft = g !== null && g in s.drafts;
        const title =
          g === null
            ? translateUi("Abas abertas fora de um grupo")
            : draft
              ? translateUi("Grupo novo, ainda não salvo")
              : translateUi('Grupo de abas "{nome}"', { nome: s.groupNameOf(g) });
        return (
          <div
            key={g ?? "__loose"}
            className={`group-chip${g === current ? " active" : ""}`}
            title={title}
            onClick={() => s.switchGroup(g)}
            onAuxClick={(e) => e.button === 1 && void s.closeGroup(g)}
            onContextMenu={(e) => {
              e.preventDefault();
              const items: MenuItem[] = draft
                ? [
                    {
                      label: translateUi("Salvar como grupo…"),
                      action: () => void s.saveDraftGroup(g as string),
                    },
                  ]
                : g === null
                  ? [
                      {
                        label: translateUi("Salvar abas abertas como grupo…"),
                        action: () => void s.saveGroupAs(null),
                      },
                    ]
                  : [
                      {
                        label: translateUi('Salvar no grupo "{nome}"', { nome: s.groupNameOf(g) }),
                        action: () => void s.saveGroup(g),
                      },
                      {
                        label: translateUi("Salvar como novo grupo…"),
                        action: () => void s.saveGroupAs(g),
                      },
                    ];
              items.push({
                label: translateUi("Fechar grupo"),
                action: () => void s.closeGroup(g),
              });
              ui().openMenu(e.clientX, e.clientY, items);
            }}
          >
            <span>{s.groupNameOf(g)}</span>
            <span
              className={`chip-count${bad > 0 ? " bad" : ""}`}
              title={
                bad > 0 ? translateUi("{n} aba(s) com erro ou fechada(s)", { n: bad }) : undefined
              }
            >
              {mine.length}
            </span>
            <button
              type="button"
              className="icon-button"
              title={translateUi("Fechar grupo")}
              aria-label={translateUi("Fechar grupo")}
              onClick={(e) => {
                e.stopPropagation();
                void s.closeGroup(g);
              }}
            >
              <X size={12} />
            </button>
          </div>
        );
      })}
      <button
        type="button"
        className="icon-button"
        title={translateUi("Novo grupo de abas")}
        aria-label={translateUi("Novo grupo de abas")}
        onClick={() => s.newDraftGroup()}
      >
        <Plus size={14} />
      </button>
    </div>
  );
}

function TabBar() {
  const allTabs = useTabStore((s) => s.tabs);
  const currentGroup = useTabStore((s) => s.currentGroup);
  const tabs = allTabs.filter((t) => (t.groupKey ?? null) === currentGroup);
  const activeId = useTabStore((s) => s.activeId);
  const multiExec = useTabStore((s) => s.multiExec);
  const layout = useTabStore((s) => s.layout);
  const strip = useRef<HTMLDivElement>(null);
  const [overflow, setOverflow] = useState(false);
  const drag = useRef<{ id: string; x: number; moved: boolean } | null>(null);
  const s = useTabStore.getState();
  const hasTabs = tabs.length > 0;
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    return keepActiveTabInSight(el, setOverflow);
  }, [hasTabs]);
  if (tabs.length === 0) return null;
  const scroll = (dir: -1 | 1) => {
    const el = strip.current;
    if (el) el.scrollBy({ left: dir * Math.max(160, el.clientWidth * 0.6), behavior: "smooth" });
  };
  const open = (e: ReactMouseEvent, items: MenuItem[]) =>
    ui().openMenu(e.clientX, e.clientY, items);
  return (
    <div className="tab-bar">
      {overflow && (
        <button
          type="button"
          className="icon-button"
          title={translateUi("Rolar as abas para a esquerda")}
          aria-label={translateUi("Rolar as abas para a esquerda")}
          onClick={() => scroll(-1)}
        >
          <ChevronLeft size={14} />
        </button>
      )}
      <div
        className="tab-strip"
        ref={strip}
        onWheel={(e) => strip.current?.scrollBy({ left: e.deltaY || e.deltaX })}
      >
        {tabs.map((t) => {
          const shown = tabTitle(t);
          const title =
            t.kind === "editor" && t.file?.type !== "untitled" && t.file
              ? t.file.path
              : t.status === "error" && t.error
                ? t.error
                : t.pageTitle && t.pageTitle !== shown
                  ? `${shown} — ${t.pageTitle}`
                  : shown;
          return (
            <div
              key={t.id}
              className={`tab${t.id === activeId ? " active" : ""}`}
              title={title}
              data-tab-id={t.id}
              onPointerDown={(e) =>
                e.button === 0 && (drag.current = { id: t.id, x: e.clientX, moved: false })
              }
              onPointerMove={(e) =>
                drag.current &&
                Math.abs(e.clientX - drag.current.x) > 6 &&
                (drag.current.moved = true)
              }
              onPointerUp={(e) => {
                const d = drag.current;
                drag.current = null;
                if (!d?.moved) return;
                const over = (
                  document.elementFromPoint(e.clientX, e.clientY) as HTMLElement | null
                )?.closest<HTMLElement>("[data-tab-id]");
                if (over && over.dataset.tabId !== d.id)
                  s.moveTab(d.id, over.dataset.tabId as string);
              }}
              onClick={() => !drag.current?.moved && s.setActive(t.id)}
              onAuxClick={(e) => e.button === 1 && void s.requestCloseTab(t.id)}
              onContextMenu={(e) => {
                e.preventDefault();
                open(e, tabMenu(t));
              }}
            >
              <NodeIcon fallback={tabIcon(t)} size={14} />
              {!isToolTab(t) && <StatusDot status={t.status} />}
              <span className="tab-title">{shown}</span>
              {t.kind === "editor" && t.dirty && (
                <span title={translateUi("Alterações não salvas")}>●</span>
              )}
              {t.logPath && (
                <span
                  className="rec"
                  title={translateUi("Gravando em {caminho}", { caminho: t.logPath })}
                >
                  REC
                </span>
              )}
              <button
                type="button"
                className="icon-button"
                aria-label={translateUi("Fechar")}
                title={translateUi("Fechar")}
                onClick={(e) => {
                  e.stopPropagation();
                  void s.requestCloseTab(t.id);
                }}
              >
                <X size={12} />
              </button>
            </div>
          );
        })}
      </div>
      {overflow && (
        <button
          type="button"
          className="icon-button"
          title={translateUi("Rolar as abas para a direita")}
          aria-label={translateUi("Rolar as abas para a direita")}
          onClick={() => scroll(1)}
        >
          <ChevronRight size={14} />
        </button>
      )}
      <button
        type="button"
        className="icon-button"
        title={translateUi("Grupos de abas: salvar as abas abertas e abrir todas de novo")}
        onClick={(e) => open(e, groupsMenu())}
      >
        <Layers size={16} />
      </button>
      <button
        type="button"
        className={`icon-button${multiExec ? " on" : ""}`}
        title={
          multiExec
            ? translateUi("Desligar MultiExec")
            : translateUi("MultiExec: digitar em todos os terminais visíveis ao mesmo tempo")
        }
        onClick={() => s.toggleMultiExec()}
      >
        <Keyboard size={16} />
      </button>
      <button
        type="button"
        className="icon-button"
        title={translateUi("Dividir a tela (até {n} terminais)", { n: kMaxPanes })}
        onClick={(e) =>
          open(
            e,
            kLayouts.map((l) => ({
              label: translateUi(layoutLabels[l]),
              checked: layout === l,
              action: () => s.setLayout(l),
            })),
          )
        }
      >
        <Columns2 size={16} />
      </button>
      {tabs.find((t) => t.id === activeId)?.kind === "terminal" && (
        <button
          type="button"
          className="icon-button"
          title={translateUi("Painel de comandos (Ctrl+Shift+K)")}
          onClick={() => void shellAction("toggleCommandPanel")?.()}
        >
          <Command size={16} />
        </button>
      )}
      <button
        type="button"
        className="icon-button"
        title={translateUi("Fechar todas as abas")}
        aria-label={translateUi("Fechar todas as abas")}
        onClick={() => void s.closeAllTabs()}
      >
        <XSquare size={16} />
      </button>
    </div>
  );
}

function Welcome() {
  const workspace = useWorkspaceStore((s) => s.workspace);
  const projects = workspace?.projects ?? [];
  const groups = (workspace?.tabGroups ?? []) as TabGroupRecord[];
  const also = alsoWorksLine((kind) => !!tabContent(kind));
  return (
    <div className="welcome" id="welcome">
      <Network size={56} aria-hidden="true" />
      <h1>Pallwyn</h1>
      <p className="muted">{translateUi("Gerenciador de conexões SSH, RDP, FTP, web e WSL")}</p>
      {also && (
        <p className="muted" id="welcome-also">
          {also}
        </p>
      )}
      <div className="row">
        {projects.length === 0 ? (
          <button
            type="button"
            className="primary"
            onClick={() => ui().openDialog({ type: "project" })}
          >
            {translateUi("Criar primeiro projeto")}
          </button>
        ) : (
          <button
            type="button"
            className="primary"
            onClick={() =>
              ui().openDialog({
                type: "connection",
                props: { projectId: projects[0]!.id, parentId: null },
              })
            }
          >
            {translateUi("Nova conexão")}
          </button>
        )}
        <button type="button" onClick={() => ui().openDialog({ type: "import" })}>
          {translateUi("Importar projeto")}
        </button>
      </div>
      {groups.length > 0 && (
        <div className="row">
          <span>{translateUi("Grupos de abas:")}</span>
          {groups.map((g) => (
            <button
              key={g.id}
              type="button"
              title={translateUi("Abrir as {n} conexão(ões) do grupo", {
                n: g.connectionIds.length,
              })}
              onClick={() => void useTabStore.getState().openTabGroup(g.id)}
            >
              {g.name}
            </button>
          ))}
          <button type="button" onClick={() => ui().openDialog({ type: "tabGroups" })}>
            {translateUi("Gerenciar grupos…")}
          </button>
        </div>
      )}
      <p className="hint">
        {translateUi("Dê dois cliques numa conexão da barra lateral para abrir o terminal.")}
      </p>
    </div>
  );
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
