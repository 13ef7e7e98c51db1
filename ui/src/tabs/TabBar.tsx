// The tab bar of the current group: the tabs with their menus, the groups' menu, the strip's
// scroll buttons and the layout and MultiExec controls.
import {
  ChevronLeft,
  ChevronRight,
  Columns2,
  Command,
  Keyboard,
  Layers,
  X,
  XSquare,
} from "lucide-react";
import { type MouseEvent as ReactMouseEvent, useEffect, useRef, useState } from "react";
import { translateUi } from "../i18n/translate";
import { type MenuItem, ui } from "../shell/uiStore";
import { type TabGroupRecord, useWorkspaceStore } from "../workspace/workspaceStore";
import { NodeIcon } from "../components/icons";
import { isLocalEntry } from "./groups";
import { kLayouts, kMaxPanes, layoutLabels } from "./panes";
import { type Tab, isToolTab, tabTitle, useTabStore } from "./tabStore";
import { tabMenuItems } from "../shell/tabContent";
import { shellAction } from "../shell/actions";
import { keepActiveTabInSight } from "./tabStrip";
import { StatusDot, tabIcon } from "./tabIcon";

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
export function TabBar() {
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
