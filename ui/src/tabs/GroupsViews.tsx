// The groups side-bar view and the tab-groups dialog.
import {
  ArrowDown,
  ArrowUp,
  ChevronDown,
  ChevronRight,
  FolderCog,
  Plus,
  Trash2,
  X,
} from "lucide-react";
import { useState } from "react";
import { findConnection } from "../connections/jumpChain";
import { translateUi } from "../i18n/translate";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { type MenuItem, ui } from "../shell/uiStore";
import { type TabGroupRecord, useWorkspaceStore } from "../workspace/workspaceStore";
import { isLocalEntry } from "./groups";
import { layoutLabels, type Layout } from "./panes";
import { isToolTab, useTabStore } from "./tabStore";

const kNoGroups: never[] = [];

function entryName(id: string): { name: string; project?: string } {
  if (isLocalEntry(id)) {
    const [kind, rest = "", user] = id.split(":");
    return {
      name: kind === "wsl" ? (user ? `${rest} (${user})` : rest) : rest,
      project: translateUi("Este computador"),
    };
  }
  const ws = useWorkspaceStore.getState().workspace;
  for (const p of ws?.projects ?? []) {
    const c = findConnection({ projects: [p] }, id);
    if (c) return { name: c.name, project: p.name };
  }
  return { name: translateUi("(conexão removida)") };
}

async function deleteGroup(g: TabGroupRecord) {
  const ok = await ui().confirm({
    title: translateUi("Excluir grupo"),
    message: translateUi('Excluir o grupo "{nome}"? As conexões continuam salvas.', {
      nome: g.name,
    }),
    confirmLabel: translateUi("Excluir"),
    danger: true,
  });
  if (!ok) return;
  const tabs = useTabStore.getState();
  if (tabs.openGroups.includes(g.id))
    useTabStore.setState((s) => ({ drafts: { ...s.drafts, [g.id]: g.name } }));
  useWorkspaceStore.getState().removeTabGroup(g.id);
}

export function GroupsSidebar() {
  const groups = (useWorkspaceStore((s) => s.workspace?.tabGroups) ??
    kNoGroups) as TabGroupRecord[];
  const drafts = useTabStore((s) => s.drafts);
  const openGroups = useTabStore((s) => s.openGroups);
  const current = useTabStore((s) => s.currentGroup);
  const allTabs = useTabStore((s) => s.tabs);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const s = useTabStore.getState();
  const noConn = !allTabs.some((t) => (t.groupKey ?? null) === current && !isToolTab(t));
  const draftIds = Object.keys(drafts);
  const menu = (e: React.MouseEvent, items: MenuItem[]) => {
    e.preventDefault();
    ui().openMenu(e.clientX, e.clientY, items);
  };
  return (
    <div className="groups-sidebar">
      <div className="side-header">
        <span>{translateUi("GRUPOS")}</span>
        <span className="spacer" />
        <button
          type="button"
          className="icon-button"
          title={translateUi("Novo grupo de abas")}
          onClick={() => s.newDraftGroup()}
        >
          <Plus size={16} />
        </button>
        <button
          type="button"
          className="icon-button"
          title={translateUi("Gerenciar grupos de abas…")}
          onClick={() => ui().openDialog({ type: "tabGroups" })}
        >
          <FolderCog size={16} />
        </button>
      </div>
      {draftIds.length > 0 && (
        <>
          <div className="side-section">{translateUi("Novos (não salvos)")}</div>
          {draftIds.map((id) => (
            <div
              key={id}
              className="tree-row"
              title={translateUi("Grupo novo, ainda não salvo")}
              onClick={() => s.switchGroup(id)}
              onContextMenu={(e) =>
                menu(e, [
                  {
                    label: translateUi("Salvar como grupo…"),
                    action: () => void s.saveDraftGroup(id),
                  },
                  { label: translateUi("Fechar grupo"), action: () => void s.closeGroup(id) },
                ])
              }
            >
              <span className="tree-name">{drafts[id]}</span>
              <span className="muted">{allTabs.filter((t) => t.groupKey === id).length}</span>
            </div>
          ))}
        </>
      )}
      {groups.length === 0 && draftIds.length === 0 && (
        <p className="muted side-placeholder">
          {translateUi(
            'Nenhum grupo salvo. Abra conexões e use "Salvar abas abertas como grupo", ou crie um grupo novo com +.',
          )}
        </p>
      )}
      {groups.length > 0 && <div className="side-section">{translateUi("Grupos salvos")}</div>}
      {groups.map((g) => {
        const open = expanded.has(g.id);
        const isCurrent = current === g.id;
        return (
          <div key={g.id}>
            <div
              className="tree-row"
              title={translateUi("Duplo clique abre o grupo")}
              onClick={() =>
                setExpanded((x) => {
                  const n = new Set(x);
                  if (n.has(g.id)) n.delete(g.id);
                  else n.add(g.id);
                  return n;
                })
              }
              onDoubleClick={() => void s.openTabGroup(g.id)}
              onContextMenu={(e) =>
                menu(e, [
                  { label: translateUi("Abrir"), action: () => void s.openTabGroup(g.id) },
                  isCurrent
                    ? {
                        label: translateUi("Salvar no grupo atual: {nome}", { nome: g.name }),
                        disabled: noConn,
                        action: () => void s.saveGroup(g.id),
                      }
                    : {
                        label: translateUi("Adicionar abas abertas ao grupo: {nome}", {
                          nome: g.name,
                        }),
                        disabled: noConn,
                        action: () => addOpenTabsTo(g),
                      },
                  ...(isCurrent
                    ? [
                        {
                          label: translateUi("Salvar como novo grupo…"),
                          action: () => void s.saveGroupAs(g.id),
                        },
                      ]
                    : []),
                  {
                    label: translateUi("Renomear grupo"),
                    action: () =>
                      void ui()
                        .prompt({
                          title: translateUi("Renomear grupo"),
                          message: translateUi("Nome do grupo"),
                          initial: g.name,
                        })
                        .then((a) => {
                          if (a && a.value.trim())
                            useWorkspaceStore
                              .getState()
                              .updateTabGroup(g.id, { name: a.value.trim() });
                        }),
                  },
                  {
                    label: translateUi("Excluir grupo"),
                    danger: true,
                    action: () => void deleteGroup(g),
                  },
                ])
              }
            >
              <span className="tree-arrow">
                {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
              </span>
              <span className="tree-name">{g.name}</span>
              <span className="muted">{g.connectionIds.length}</span>
              {openGroups.includes(g.id) && (
                <span className="status-dot connected" title={translateUi("Aberto")} />
              )}
              <button
                type="button"
                onClick={(e) => {
                  e.stopPropagation();
                  void s.openTabGroup(g.id);
                }}
              >
                {translateUi("Abrir")}
              </button>
            </div>
            {open &&
              g.connectionIds.map((id, i) => {
                const zoom = g.zooms?.[i];
                return (
                  <div
                    key={`${id}-${i}`}
                    className="tree-row"
                    style={{ paddingLeft: 30 }}
                    title={translateUi("Duplo clique abre só esta conexão")}
                    onDoubleClick={() => void openEntry(id, zoom ?? null)}
                  >
                    <span className="tree-name">
                      {entryName(id).name}
                      {typeof zoom === "number"
                        ? ` · ${translateUi("zoom {n}%", { n: Math.round(zoom * 100) })}`
                        : ""}
                    </span>
                  </div>
                );
              })}
          </div>
        );
      })}
    </div>
  );
}

async function openEntry(id: string, zoom: number | null) {
  const s = useTabStore.getState();
  if (isLocalEntry(id)) {
    const [kind, rest = "", user] = id.split(":");
    if (kind === "wsl") {
      await s.openConnection(
        id,
        {
          kind: "connection",
          id,
          name: user ? `${rest} (${user})` : rest,
          protocol: "wsl",
          wsl: { distro: rest, ...(user ? { user } : {}) },
        },
        undefined,
        zoom,
      );
    }
    return;
  }
  await s.openConnection(id, undefined, undefined, zoom);
}

function addOpenTabsTo(g: TabGroupRecord) {
  const s = useTabStore.getState();
  const ws = useWorkspaceStore.getState();
  const have = new Map<string, number>();
  for (const id of g.connectionIds) have.set(id, (have.get(id) ?? 0) + 1);
  const ids = [...g.connectionIds];
  const zooms: Array<number | null> = g.connectionIds.map((_, i) => g.zooms?.[i] ?? null);
  let added = 0;
  for (const t of s.groupTabs()) {
    if (!t.connectionId || isToolTab(t)) continue;
    const n = have.get(t.connectionId) ?? 0;
    if (n > 0) {
      have.set(t.connectionId, n - 1);
      continue;
    }
    ids.push(t.connectionId);
    zooms.push(typeof t.zoom === "number" ? t.zoom : null);
    added++;
  }
  if (added === 0)
    return void ui().toast(
      "info",
      translateUi('Todas as abas abertas já estão no grupo "{nome}".', { nome: g.name }),
    );
  ws.updateTabGroup(g.id, {
    connectionIds: ids,
    zooms: zooms.some((z) => z !== null) ? zooms : undefined,
  });
  ui().toast(
    "success",
    translateUi('{n} conexão(ões) adicionada(s) ao grupo "{nome}".', { n: added, nome: g.name }),
  );
}

export function TabGroupsDialog({ active, close }: DialogComponentProps) {
  const groups = (useWorkspaceStore((s) => s.workspace?.tabGroups) ??
    kNoGroups) as TabGroupRecord[];
  const ws = useWorkspaceStore.getState();
  const move = (g: TabGroupRecord, i: number, dir: -1 | 1) => {
    const ids = [...g.connectionIds];
    const zooms = g.zooms ? [...g.zooms] : undefined;
    const j = i + dir;
    if (j < 0 || j >= ids.length) return;
    [ids[i], ids[j]] = [ids[j] as string, ids[i] as string];
    if (zooms) [zooms[i], zooms[j]] = [zooms[j] ?? null, zooms[i] ?? null];
    ws.updateTabGroup(g.id, { connectionIds: ids, zooms });
  };
  const remove = (g: TabGroupRecord, i: number) => {
    const ids = g.connectionIds.filter((_, k) => k !== i);
    const zooms = g.zooms?.filter((_, k) => k !== i);
    ws.updateTabGroup(g.id, {
      connectionIds: ids,
      zooms: zooms && zooms.some((z) => z !== null) ? zooms : undefined,
    });
  };
  return (
    <DialogFrame
      title={translateUi("Grupos de abas")}
      active={active}
      onClose={close}
      width={600}
      footer={
        <>
          <button type="button" onClick={() => void useTabStore.getState().saveGroupAs(null)}>
            {translateUi("Salvar abas abertas como grupo…")}
          </button>
          <span className="spacer" />
          <button type="button" onClick={close}>
            {translateUi("Fechar")}
          </button>
        </>
      }
    >
      <p className="hint">
        {translateUi(
          "Um grupo guarda as conexões que você usa juntas no dia a dia. Ao abrir o grupo, todas as conexões dele abrem em abas, na ordem e na tela dividida em que estavam ao salvar (as que já estão abertas não abrem de novo).",
        )}
      </p>
      {groups.length === 0 && (
        <p className="muted">
          {translateUi(
            'Nenhum grupo salvo. Abra as conexões e use "Salvar abas abertas como grupo".',
          )}
        </p>
      )}
      {groups.map((g) => (
        <div key={g.id} className="group-card">
          <div className="row">
            <input
              type="text"
              defaultValue={g.name}
              onBlur={(e) =>
                ws.updateTabGroup(g.id, { name: e.target.value.trim() || translateUi("Grupo") })
              }
            />
            <button
              type="button"
              disabled={g.connectionIds.length === 0}
              onClick={() => {
                close();
                void useTabStore.getState().openTabGroup(g.id);
              }}
            >
              {translateUi("Abrir")}
            </button>
            <button
              type="button"
              className="icon-button danger"
              title={translateUi("Excluir grupo")}
              onClick={() => void deleteGroup(g)}
            >
              <Trash2 size={14} />
            </button>
          </div>
          {g.layout && g.layout !== "single" && (
            <div className="row">
              <span>
                {translateUi("Tela dividida: {layout}", {
                  layout: translateUi(layoutLabels[g.layout as Layout] ?? g.layout),
                })}
              </span>
              <button
                type="button"
                onClick={() =>
                  ws.updateTabGroup(g.id, {
                    layout: undefined,
                    panes: undefined,
                    activeConnectionId: undefined,
                  })
                }
              >
                {translateUi("Abrir em um painel")}
              </button>
            </div>
          )}
          {g.connectionIds.length === 0 && (
            <p className="muted">{translateUi("Nenhuma conexão no grupo.")}</p>
          )}
          {g.connectionIds.map((id, i) => {
            const e = entryName(id);
            const zoom = g.zooms?.[i];
            return (
              <div key={`${id}-${i}`} className="row">
                <span className="grow">
                  {e.name}
                  {e.project ? ` · ${e.project}` : ""}
                  {typeof zoom === "number"
                    ? ` · ${translateUi("zoom {n}%", { n: Math.round(zoom * 100) })}`
                    : ""}
                </span>
                <button
                  type="button"
                  className="icon-button"
                  title={translateUi("Subir")}
                  onClick={() => move(g, i, -1)}
                >
                  <ArrowUp size={14} />
                </button>
                <button
                  type="button"
                  className="icon-button"
                  title={translateUi("Descer")}
                  onClick={() => move(g, i, 1)}
                >
                  <ArrowDown size={14} />
                </button>
                <button
                  type="button"
                  className="icon-button"
                  title={translateUi("Tirar do grupo")}
                  onClick={() => remove(g, i)}
                >
                  <X size={14} />
                </button>
              </div>
            );
          })}
        </div>
      ))}
    </DialogFrame>
  );
}
