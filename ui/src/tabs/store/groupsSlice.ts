// Tab groups: the open ones (saved or draft), the one shown, the views of the hidden ones,
// and saving, opening and closing them.
import { findConnection } from "../../connections/jumpChain";
import { newId } from "../../connections/newId";
import { translateUi } from "../../i18n/translate";
import { toast, ui } from "../../shell/uiStore";
import { type TabGroupRecord, useWorkspaceStore } from "../../workspace/workspaceStore";
import { entriesToOpen, isLocalEntry, snapshotGroup } from "../groups";
import * as P from "../panes";
import { inRecordOrder, restoredView } from "./groupRestore";
import { adhocFromEntry, cachedLocalShells } from "./localPrograms";
import type { Tab, TabSlice } from "./types";
import { viewKey as key, viewTools, workspace } from "./view";

export interface GroupsSlice {
  openGroups: string[];
  currentGroup: string | null;
  views: Record<string, P.View>;
  drafts: Record<string, string>;

  groupTabs(): Tab[];
  newDraftGroup(): string;
  saveDraftGroup(id: string): Promise<void>;
  saveGroup(id: string | null): Promise<void>;
  saveGroupAs(id: string | null): Promise<void>;
  discardGroup(id: string): void;
  switchGroup(id: string | null): void;
  closeGroup(id: string | null): Promise<boolean>;
  moveToGroup(tabId: string, group: string | null): void;
  openTabGroup(id: string): Promise<void>;
  groupNameOf(id: string | null): string;
}

/** Whether the group's tabs now differ from its record (entries, order, zooms or split). */
export function groupChanged(
  snap: {
    connectionIds: string[];
    zooms?: Array<number | null>;
    layout?: string;
    panes?: Array<string | null>;
  },
  record: TabGroupRecord,
): boolean {
  const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
  return (
    !same(snap.connectionIds, record.connectionIds) ||
    !same(snap.zooms, record.zooms) ||
    !same(snap.layout ?? "single", record.layout ?? "single") ||
    !same(snap.panes, record.panes)
  );
}

export const createGroupsSlice: TabSlice<GroupsSlice> = (set, get) => {
  const { view, setView, inGroup } = viewTools(set, get);

  const savedGroups = () => (workspace()?.tabGroups ?? []) as TabGroupRecord[];

  const snapshot = (g: string | null) => {
    const v = g === get().currentGroup ? view() : (get().views[key(g)] ?? P.startView(null));
    const ws = workspace();
    return snapshotGroup(inGroup(g), v, (id) => !!ws && !!findConnection(ws, id));
  };

  const emptySnapshotMessage = () => {
    toast("info", translateUi("Abra conexões para guardá-las num grupo."));
  };

  const askGroupName = async (n: number, initial = "") => {
    const answer = await ui().prompt({
      title: translateUi("Salvar grupo de abas"),
      message: translateUi("Nome do grupo ({n} conexão(ões))", { n }),
      initial,
    });
    const name = answer?.value.trim();
    return name ? name : null;
  };

  return {
    openGroups: [],
    currentGroup: null,
    views: {},
    drafts: {},

    groupTabs: () => inGroup(get().currentGroup),

    newDraftGroup() {
      const id = newId();
      const n = Object.keys(get().drafts).length;
      const name =
        n === 0 ? translateUi("Novo grupo") : translateUi("Novo grupo {n}", { n: n + 1 });
      set((s) => ({ drafts: { ...s.drafts, [id]: name }, openGroups: [...s.openGroups, id] }));
      get().switchGroup(id);
      return id;
    },
    async saveDraftGroup(id) {
      const snap = snapshot(id);
      if (snap.connectionIds.length === 0) return emptySnapshotMessage();
      const name = await askGroupName(snap.connectionIds.length, get().drafts[id] ?? "");
      if (!name) return;
      useWorkspaceStore.getState().addTabGroup({ id, name, ...snap });
      set((s) => {
        const drafts = { ...s.drafts };
        delete drafts[id];
        return { drafts };
      });
      toast("success", translateUi('Grupo "{nome}" salvo.', { nome: name }));
    },
    async saveGroup(id) {
      if (id !== null && id in get().drafts) return get().saveDraftGroup(id);
      if (id === null) return get().saveGroupAs(null);
      const snap = snapshot(id);
      if (snap.connectionIds.length === 0) return emptySnapshotMessage();
      const record = savedGroups().find((g) => g.id === id);
      const patch: Record<string, unknown> = { ...snap };
      for (const k of ["zooms", "layout", "panes"]) if (!(k in snap)) patch[k] = undefined;
      useWorkspaceStore.getState().updateTabGroup(id, patch);
      toast("success", translateUi('Grupo "{nome}" salvo.', { nome: record?.name ?? "" }));
    },
    async saveGroupAs(id) {
      if (id !== null && id in get().drafts) return get().saveDraftGroup(id);
      const snap = snapshot(id);
      if (snap.connectionIds.length === 0) return emptySnapshotMessage();
      const name = await askGroupName(snap.connectionIds.length);
      if (!name) return;
      const fresh = newId();
      useWorkspaceStore.getState().addTabGroup({ id: fresh, name, ...snap });
      set((s) => {
        const views = { ...s.views };
        if (views[key(id)]) {
          views[fresh] = views[key(id)] as P.View;
          delete views[key(id)];
        }
        const openGroups =
          id === null ? [...s.openGroups, fresh] : s.openGroups.map((g) => (g === id ? fresh : g));
        return {
          tabs: s.tabs.map((t) => ((t.groupKey ?? null) === id ? { ...t, groupKey: fresh } : t)),
          views,
          openGroups,
          currentGroup: s.currentGroup === id ? fresh : s.currentGroup,
        };
      });
      toast("success", translateUi('Grupo "{nome}" salvo.', { nome: name }));
    },
    discardGroup(id) {
      const list = get().openGroups;
      const at = list.indexOf(id);
      const rest = list.filter((g) => g !== id);
      set((s) => {
        const drafts = { ...s.drafts };
        delete drafts[id];
        const views = { ...s.views };
        delete views[id];
        return { openGroups: rest, drafts, views };
      });
      if (get().currentGroup === id) {
        set({ currentGroup: null }); // its view is gone; do not store it back
        const next = rest[Math.min(at, rest.length - 1)] ?? null;
        const v = get().views[key(next)] ?? P.startView(inGroup(next)[0]?.id ?? null);
        set({ currentGroup: next });
        setView(v);
      }
    },
    switchGroup(id) {
      const cur = get().currentGroup;
      if (cur === id) return;
      const views = { ...get().views, [key(cur)]: view() };
      const next = views[key(id)] ?? P.startView(inGroup(id)[0]?.id ?? null);
      set({ views, currentGroup: id });
      setView(next);
    },
    async closeGroup(id) {
      const tabs = inGroup(id);
      if (!(await get().confirmDirtyEditors(tabs))) return false;
      const isDraft = id !== null && id in get().drafts;
      if (isDraft && tabs.length === 0) {
        get().discardGroup(id);
        return true;
      }
      let asked = false;
      const ask = (message: string) =>
        ui().choose({
          title: translateUi("Fechar grupo"),
          message,
          confirmLabel: translateUi("Salvar e fechar"),
          altLabel: translateUi("Fechar sem salvar"),
        });
      if (isDraft) {
        asked = true;
        const choice = await ask(
          translateUi(
            "O grupo novo ainda não foi salvo. Salvar como um grupo de abas antes de fechar?",
          ),
        );
        if (choice === "cancel") return false;
        if (choice === "confirm") {
          await get().saveDraftGroup(id);
          if (id in get().drafts) return false; // not saved
        }
      } else if (id !== null && tabs.length > 0) {
        const record = savedGroups().find((g) => g.id === id);
        if (record && groupChanged(snapshot(id), record)) {
          asked = true;
          const choice = await ask(
            translateUi(
              'O grupo "{nome}" mudou (abas, zoom ou tela dividida). Salvar as sessões atuais no grupo antes de fechar?',
              { nome: record.name },
            ),
          );
          if (choice === "cancel") return false;
          if (choice === "confirm") await get().saveGroup(id);
        }
      }
      const active = tabs.filter(
        (t) => t.status === "connected" || t.status === "connecting",
      ).length;
      if (!asked && active > 0) {
        const ok = await ui().confirm({
          title: translateUi("Fechar grupo"),
          message: translateUi(
            'Fechar as {n} aba(s) de "{nome}"? {c} conexão(ões) ativa(s) serão encerradas.',
            {
              n: tabs.length,
              nome: get().groupNameOf(id),
              c: active,
            },
          ),
          confirmLabel: translateUi("Fechar grupo"),
          danger: true,
          focusCancel: true,
        });
        if (!ok) return false;
      }
      set((s) => ({ tabs: s.tabs.filter((t) => (t.groupKey ?? null) !== id) }));
      if (id !== null) get().discardGroup(id);
      else if (get().currentGroup === null) setView(P.startView(null));
      return true;
    },
    moveToGroup(tabId, group) {
      const tab = get().tabs.find((t) => t.id === tabId);
      if (!tab || (tab.groupKey ?? null) === group) return;
      if (group !== null && !get().openGroups.includes(group)) return;
      const from = tab.groupKey ?? null;
      const before = inGroup(from).map((t) => t.id);
      if (from === get().currentGroup) setView(P.afterClose(view(), tabId, before));
      else {
        const v = get().views[key(from)];
        if (v) set((s) => ({ views: { ...s.views, [key(from)]: P.afterClose(v, tabId, before) } }));
      }
      const moved: Tab = { ...tab };
      if (group === null) delete moved.groupKey;
      else moved.groupKey = group;
      set((s) => ({ tabs: [...s.tabs.filter((t) => t.id !== tabId), moved] }));
      get().setActive(tabId);
    },
    async openTabGroup(id) {
      const record = savedGroups().find((g) => g.id === id);
      const ws = workspace();
      if (!record || !ws) return;
      const previous = get().currentGroup;
      const wasOpen = get().openGroups.includes(id);
      if (!wasOpen) set((s) => ({ openGroups: [...s.openGroups, id] }));
      get().switchGroup(id);
      const counts = new Map<string, number>();
      for (const t of inGroup(id))
        if (t.connectionId) counts.set(t.connectionId, (counts.get(t.connectionId) ?? 0) + 1);
      let missing = 0;
      let opened = 0;
      const shells = record.connectionIds.some((c) => c.startsWith("shell:"))
        ? await cachedLocalShells()
        : [];
      for (const entry of entriesToOpen(record, counts)) {
        if (isLocalEntry(entry.id)) {
          const adhoc = adhocFromEntry(entry.id, shells);
          if (!adhoc) {
            missing++;
            continue;
          }
          if (await get().openConnection(entry.id, adhoc, id, entry.zoom)) opened++;
        } else if (!findConnection(ws, entry.id)) {
          missing++;
        } else if (await get().openConnection(entry.id, undefined, id, entry.zoom)) {
          opened++;
        }
      }
      if (opened === 0 && inGroup(id).length === 0) {
        set((s) => {
          const views = { ...s.views };
          delete views[id];
          return { openGroups: s.openGroups.filter((g) => g !== id), views };
        });
        set({ currentGroup: null });
        const v = get().views[key(previous)] ?? P.startView(inGroup(previous)[0]?.id ?? null);
        set({ currentGroup: previous });
        setView(v);
      } else {
        // Tabs follow the record's order.
        set((s) => ({ tabs: inRecordOrder(s.tabs, id, record.connectionIds) }));
        if (!wasOpen) {
          const v = restoredView(record, inGroup(id));
          if (v) setView(v);
        }
      }
      if (missing > 0)
        toast(
          "info",
          translateUi('{n} conexão(ões) do grupo "{nome}" não existem mais.', {
            n: missing,
            nome: record.name,
          }),
        );
    },
    groupNameOf(id) {
      if (id === null) return translateUi("Avulsas");
      const saved = savedGroups().find((g) => g.id === id);
      if (saved) return saved.name;
      return get().drafts[id] ?? translateUi("Grupo");
    },
  };
};
