// The open tabs: opening connections and tools, activating, moving, closing and retrying.
import { protocolInfo } from "../../connections/catalogue";
import { findConnection } from "../../connections/jumpChain";
import { newId } from "../../connections/newId";
import { needsPassword } from "../../connections/password";
import { connectionSummary } from "../../connections/summary";
import type { ConnectionNode, Secret } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { secretPatch } from "../../ipc/commands";
import { errorText } from "../../ipc/invoke";
import { tabContent } from "../../shell/tabContent";
import { toast, ui } from "../../shell/uiStore";
import * as P from "../panes";
import { approveLocalProgram } from "./localPrograms";
import { askConnectSecrets } from "./connectSecrets";
import { releaseTabTunnels } from "./tunnelsSlice";
import {
  type AnyTabKind,
  type EditorFile,
  type Tab,
  type TabSlice,
  type HostToolKind,
  type SingleToolKind,
  isToolTab,
  kToolKinds,
  tabTitle,
} from "./types";
import { tabConnection, viewKey as key, viewTools, workspace } from "./view";

export interface TabsSlice {
  tabs: Tab[];

  openConnection(
    id: string,
    record?: ConnectionNode,
    group?: string | null,
    zoom?: number | null,
    kind?: AnyTabKind,
  ): Promise<string | null>;
  openEditor(file: EditorFile): string;
  openDiff(left: EditorFile, right: EditorFile): string;
  /** A new tab of a tool run against a host. */
  openHostTool(kind: HostToolKind, host: string): string;
  openPingTab(host: string): string;
  openMtrTab(host: string): string;
  openHealthTab(connectionId: string): string | null;
  openVaultTab(): void;
  openNotesTab(): void;
  openDiskTab(): void;
  openTunnelsTab(): void;
  setActive(id: string): void;
  updateTab(id: string, patch: Partial<Tab>): void;
  moveTab(id: string, beforeId: string): void;
  closeTab(id: string): void;
  requestCloseTab(id: string): Promise<boolean>;
  retry(id: string): Promise<void>;
  closeAllTabs(): Promise<void>;
  confirmDirtyEditors(tabs: Tab[]): Promise<boolean>;
}

// Tabs whose password prompt after a refusal is up.
const retrying = new Set<string>();

/** A page-made title: the text in the current language and its source for later ones. */
function made(text: string, values?: Record<string, string | number>) {
  return { title: translateUi(text, values), titleText: values ? { text, values } : { text } };
}

// "Sem título", "Sem título 2", …: the first number no open untitled editor has.
function untitledTitle(tabs: readonly Tab[]) {
  const taken = new Set(
    tabs
      .filter((t) => t.kind === "editor" && t.file?.type === "untitled" && t.titleText)
      .map((t) => Number(t.titleText?.values?.n ?? 1)),
  );
  let n = 1;
  while (taken.has(n)) n++;
  return n === 1 ? made("Sem título") : made("Sem título {n}", { n });
}

const fileName = (f: EditorFile) =>
  f.type === "untitled" ? "" : (f.path.split(/[/\\]/).pop() ?? "");

/** Same file: local paths compared exactly (Linux file names are case-sensitive). */
export function sameFile(a: EditorFile | undefined, b: EditorFile): boolean {
  if (!a || a.type !== b.type || a.type === "untitled") return false;
  if (a.type === "local" && b.type === "local") return a.path === b.path;
  if (a.type === "remote" && b.type === "remote")
    return a.connectionId === b.connectionId && a.path === b.path;
  return false;
}

export const createTabsSlice: TabSlice<TabsSlice> = (set, get) => {
  const { view, setView, inGroup } = viewTools(set, get);

  const addTab = (tab: Tab) => {
    const group = tab.groupKey ?? null;
    set((s) => ({ tabs: [...s.tabs, tab] }));
    if (group !== get().currentGroup) get().switchGroup(group);
    get().setActive(tab.id);
    return tab.id;
  };

  const single = (kind: SingleToolKind) => {
    if (!get().tabs.some((t) => t.id === kind)) {
      const tab: Tab = { kind, id: kind, ...made(kToolKinds[kind].title) };
      if (get().currentGroup) tab.groupKey = get().currentGroup as string;
      set((s) => ({ tabs: [...s.tabs, tab] }));
    }
    get().setActive(kind);
  };

  const tool = (tab: Omit<Tab, "id">) =>
    addTab({
      ...tab,
      id: newId(),
      ...(get().currentGroup ? { groupKey: get().currentGroup as string } : {}),
    });

  return {
    tabs: [],

    async openConnection(id, record, group, zoom, kind) {
      const ws = workspace();
      const node = record ?? (ws ? findConnection(ws, id) : undefined);
      if (!node) return null;
      const info = protocolInfo(node.protocol ?? "ssh");
      if (!record && (node.protocol ?? "ssh") === "shell" && !(await approveLocalProgram(node)))
        return null;
      const tabKind = kind ?? info.tabKind;
      // A tab this build cannot show says so at once: no password is asked for it first.
      const shown = !!tabContent(tabKind);
      const asked = record || !shown ? {} : await askConnectSecrets(ws, node, info.label);
      if (asked === "cancelled") return null;
      const { secret, jumpSecrets = {} } = asked;
      const already = get().tabs.filter((t) => t.connectionId === id && !isToolTab(t)).length;
      const tab: Tab = {
        kind: tabKind,
        id: newId(),
        connectionId: id,
        title: already > 0 ? `${node.name} (${already + 1})` : node.name,
        status: "connecting",
        attempt: 0,
      };
      if (secret) tab.secret = secret;
      if (Object.keys(jumpSecrets).length > 0) tab.jumpSecrets = jumpSecrets;
      if (record) tab.adhoc = record;
      const g = group !== undefined ? group : get().currentGroup;
      if (g) tab.groupKey = g;
      if (typeof zoom === "number") tab.zoom = zoom;
      return addTab(tab);
    },

    openEditor(file) {
      const existing = get().tabs.find((t) => t.kind === "editor" && sameFile(t.file, file));
      if (existing) {
        get().setActive(existing.id);
        return existing.id;
      }
      const title =
        file.type === "untitled" ? untitledTitle(get().tabs) : { title: fileName(file) };
      return tool({ kind: "editor", ...title, file });
    },
    openDiff(left, right) {
      const l = fileName(left);
      const r = fileName(right);
      return tool({
        kind: "diff",
        ...(l && r ? { title: `${l} ↔ ${r}` } : made("Comparar")),
        left,
        right,
      });
    },
    openHostTool: (kind, host) => tool({ kind, ...made(kToolKinds[kind].title, { host }), host }),
    openPingTab: (host) => get().openHostTool("ping", host),
    openMtrTab: (host) => get().openHostTool("mtr", host),
    openHealthTab(connectionId) {
      const ws = workspace();
      const c = ws ? findConnection(ws, connectionId) : undefined;
      if (!c) return null;
      return tool({
        kind: "health",
        ...made("Saúde {nome}", { nome: c.name }),
        connectionId,
      });
    },
    openVaultTab: () => single("vault"),
    openNotesTab: () => single("notes"),
    openDiskTab: () => single("disk"),
    openTunnelsTab: () => single("tunnels"),

    setActive(id) {
      const tab = get().tabs.find((t) => t.id === id);
      if (!tab) return;
      const g = tab.groupKey ?? null;
      if (g !== get().currentGroup) get().switchGroup(g);
      setView(P.setActive(view(), id));
    },
    updateTab: (id, patch) =>
      set((s) => ({
        tabs: s.tabs.map((t) => {
          if (t.id !== id) return t;
          const next = { ...t, ...patch };
          // A kind belongs to the error it came with.
          if ("error" in patch && !("errorKind" in patch)) delete next.errorKind;
          // A title set by its screen (a saved file's name) replaces the page-made one.
          if ("title" in patch && !("titleText" in patch)) delete next.titleText;
          return next;
        }),
      })),
    moveTab(id, beforeId) {
      if (id === beforeId) return;
      set((s) => {
        const moving = s.tabs.find((t) => t.id === id);
        if (!moving) return {};
        const rest = s.tabs.filter((t) => t.id !== id);
        const at = rest.findIndex((t) => t.id === beforeId);
        return {
          tabs: at >= 0 ? [...rest.slice(0, at), moving, ...rest.slice(at)] : [...rest, moving],
        };
      });
    },
    closeTab(id) {
      const tab = get().tabs.find((t) => t.id === id);
      if (!tab) return;
      const g = tab.groupKey ?? null;
      const before = inGroup(g).map((t) => t.id);
      set((s) => ({ tabs: s.tabs.filter((t) => t.id !== id) }));
      // The file view follows SSH terminals; without any left it gives way to the tree.
      const isSshTerminal = (t: Tab) => {
        if (t.kind !== "terminal") return false;
        const node = tabConnection(t);
        return (node?.protocol ?? "ssh") === "ssh" && node !== undefined;
      };
      if (isSshTerminal(tab) && !get().tabs.some(isSshTerminal) && ui().view === "files")
        ui().setView("connections");
      releaseTabTunnels(id, (tunnelId) => void get().stopTunnel(tunnelId));
      if (g === get().currentGroup) {
        setView(P.afterClose(view(), id, before));
        // The last tab of a saved group that is shown: go to its neighbour.
        if (g !== null && inGroup(g).length === 0 && !(g in get().drafts)) {
          const list = get().openGroups;
          const at = list.indexOf(g);
          const rest = list.filter((x) => x !== g);
          set({ openGroups: rest });
          const next = rest[Math.min(at, rest.length - 1)] ?? null;
          get().switchGroup(next);
        }
      } else {
        const v = get().views[key(g)];
        if (v) set((s) => ({ views: { ...s.views, [key(g)]: P.afterClose(v, id, before) } }));
      }
    },
    async requestCloseTab(id) {
      const tab = get().tabs.find((t) => t.id === id);
      if (!tab) return true;
      if (tab.kind === "editor" && tab.dirty) {
        const ok = await ui().confirm({
          title: translateUi("Alterações não salvas"),
          message: translateUi("Fechar {nome} sem salvar as alterações?", { nome: tabTitle(tab) }),
          confirmLabel: translateUi("Fechar sem salvar"),
          danger: true,
          focusCancel: true,
        });
        if (!ok) return false;
      }
      get().closeTab(id);
      return true;
    },
    async retry(id) {
      const tab = get().tabs.find((t) => t.id === id);
      if (!tab || isToolTab(tab) || retrying.has(id)) return;
      const node = tabConnection(tab);
      if (node && tab.errorKind === "auth_refused" && needsPassword(node)) {
        retrying.add(id);
        try {
          const answer = await ui().prompt({
            title: translateUi("Senha recusada"),
            message: translateUi("Digite de novo a senha de {destino}", {
              destino: connectionSummary(node),
            }),
            secret: true,
            allowSave: !tab.adhoc,
          });
          if (!answer) return;
          let secret: Secret | undefined = { password: answer.value };
          if (answer.save) {
            try {
              await secretPatch(node.id, { password: { op: "set", value: answer.value } });
              secret = undefined;
            } catch (error) {
              toast(
                "error",
                translateUi("Não foi possível salvar no cofre: {erro}", { erro: errorText(error) }),
              );
            }
          }
          const patch: Partial<Tab> = { attempt: (tab.attempt ?? 0) + 1, status: "connecting" };
          if (secret) patch.secret = secret;
          get().updateTab(id, patch);
        } finally {
          retrying.delete(id);
        }
        return;
      }
      get().updateTab(id, { attempt: (tab.attempt ?? 0) + 1, status: "connecting" });
    },
    async closeAllTabs() {
      if (get().openGroups.length > 0) {
        for (const g of [...get().openGroups]) if (!(await get().closeGroup(g))) return;
        if (inGroup(null).length > 0) await get().closeGroup(null);
        return;
      }
      if (!(await get().confirmDirtyEditors(get().tabs))) return;
      const tabs = get().tabs;
      const active = tabs.filter(
        (t) => t.status === "connected" || t.status === "connecting",
      ).length;
      if (active > 0) {
        const ok = await ui().confirm({
          title: translateUi("Fechar todas as abas"),
          message: translateUi(
            "Fechar as {n} aba(s) abertas? {c} conexão(ões) ativa(s) serão encerradas.",
            { n: tabs.length, c: active },
          ),
          confirmLabel: translateUi("Fechar todas"),
          danger: true,
          focusCancel: true,
        });
        if (!ok) return;
      }
      set({
        tabs: [],
        ...P.startView(null),
        panes: [],
        openGroups: [],
        currentGroup: null,
        views: {},
        drafts: {},
      });
    },
    async confirmDirtyEditors(list) {
      for (const t of list) {
        if (t.kind !== "editor" || !t.dirty) continue;
        const ok = await ui().confirm({
          title: translateUi("Alterações não salvas"),
          message: translateUi("Fechar {nome} sem salvar as alterações?", { nome: tabTitle(t) }),
          confirmLabel: translateUi("Fechar sem salvar"),
          danger: true,
          focusCancel: true,
        });
        if (!ok) return false;
      }
      return true;
    },
  };
};
