// Open tabs, split panes, MultiExec, tab groups and running tunnels.
import { create } from "zustand";
import { protocolInfo, type TabKind } from "../connections/catalogue";
import { findConnection, resolveJumpChain, withJumpChain } from "../connections/jumpChain";
import { newId } from "../connections/newId";
import { needsPassword } from "../connections/password";
import { connectionSummary } from "../connections/summary";
import type { ConnectionNode, Secret, Tunnel } from "../connections/types";
import { translateUi } from "../i18n/translate";
import {
  type LocalShell,
  localShells,
  secretPatch,
  secretStatus,
  tunnelListActive,
  tunnelStart,
  tunnelStop,
} from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { toast, ui } from "../shell/uiStore";
import { type TabGroupRecord, useWorkspaceStore } from "../workspace/workspaceStore";
import { entriesToOpen, isLocalEntry, snapshotGroup } from "./groups";
import * as P from "./panes";

export type ToolKind =
  "tunnels" | "ping" | "mtr" | "health" | "editor" | "diff" | "vault" | "notes" | "disk";
export type AnyTabKind = TabKind | ToolKind;
export type TabStatus = "connecting" | "connected" | "error" | "closed";

export type EditorFile =
  | { type: "untitled" }
  | { type: "local"; path: string }
  | { type: "remote"; connectionId: string; host: string; path: string };

export interface Tab {
  kind: AnyTabKind;
  id: string;
  title: string;
  groupKey?: string;
  connectionId?: string;
  status?: TabStatus;
  attempt?: number;
  secret?: Secret;
  jumpSecrets?: Record<string, Secret>;
  adhoc?: ConnectionNode;
  zoom?: number;
  sessionId?: string;
  error?: string;
  pageTitle?: string;
  logPath?: string;
  file?: EditorFile;
  left?: EditorFile;
  right?: EditorFile;
  host?: string;
  dirty?: boolean;
}

export type TunnelStatus = "starting" | "active" | "reconnecting" | "stopped" | "error";
export interface TunnelState {
  status: TunnelStatus;
  error?: string;
  sessionId?: string;
}

const kToolKinds = new Set<string>([
  "tunnels",
  "ping",
  "mtr",
  "health",
  "editor",
  "diff",
  "vault",
  "notes",
  "disk",
]);
export const isToolTab = (t: Pick<Tab, "kind">) => kToolKinds.has(t.kind);
const kLoose = "";

export interface TabState extends P.View {
  tabs: Tab[];
  openGroups: string[];
  currentGroup: string | null;
  views: Record<string, P.View>;
  drafts: Record<string, string>;
  tunnels: Record<string, TunnelState>;

  openConnection(
    id: string,
    record?: ConnectionNode,
    group?: string | null,
    zoom?: number | null,
  ): Promise<string | null>;
  openEditor(file: EditorFile): string;
  openDiff(left: EditorFile, right: EditorFile): string;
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
  setLayout(layout: P.Layout): void;
  assignPane(pane: number, id: string | null): void;
  closePane(pane: number): void;
  openBeside(id: string): void;
  toggleMultiExec(): void;
  inputTargets(tabId: string): string[];
  groupTabs(): Tab[];

  newDraftGroup(): string;
  saveDraftGroup(id: string): Promise<void>;
  saveGroup(id: string | null): Promise<void>;
  saveGroupAs(id: string | null): Promise<void>;
  discardGroup(id: string): void;
  switchGroup(id: string | null): void;
  closeGroup(id: string | null): Promise<boolean>;
  confirmDirtyEditors(tabs: Tab[]): Promise<boolean>;
  moveToGroup(tabId: string, group: string | null): void;
  openTabGroup(id: string): Promise<void>;
  groupNameOf(id: string | null): string;

  syncActiveTunnels(): Promise<void>;
  applyTunnelStatus(event: {
    tunnelId?: string;
    status?: TunnelStatus;
    error?: string;
    sessionId?: string;
  }): void;
  setTunnelState(id: string, state: TunnelState): void;
  startTunnel(projectId: string, tunnelId: string): Promise<void>;
  stopTunnel(tunnelId: string): Promise<void>;
  /** A tab that needs the tunnel: started unless it runs; stopped with its last user when asked. */
  startTunnelForTab(
    tabId: string,
    projectId: string,
    tunnelId: string,
    stopOnClose: boolean,
  ): Promise<void>;
}

// ---- helpers outside the store -----------------------------------------------------------

const workspace = () => useWorkspaceStore.getState().workspace;
const kAuthPatterns = [
  "autenticação recusada",
  "autenticacao recusada",
  "authentication rejected",
  "password authentication failed",
  "access denied for user",
];
export const isAuthRefusal = (text: string | undefined) =>
  !!text && kAuthPatterns.some((p) => text.toLowerCase().includes(p));

let shellsCache: Promise<LocalShell[]> | null = null;
export const cachedLocalShells = () => (shellsCache ??= localShells().catch(() => []));
export const forgetLocalShells = () => {
  shellsCache = null;
};

const kApprovedKey = "pallwyn.shellApproved";
const approvalKey = (c: ConnectionNode) =>
  [c.id, (c.shell?.program ?? "").trim(), (c.shell?.args ?? "").trim()].join("|");
function approvedList(): string[] {
  try {
    const v = JSON.parse(localStorage.getItem(kApprovedKey) ?? "[]");
    return Array.isArray(v) ? v.filter((x) => typeof x === "string") : [];
  } catch {
    return [];
  }
}
async function approveLocalProgram(c: ConnectionNode): Promise<boolean> {
  const key = approvalKey(c);
  if (approvedList().includes(key)) return true;
  const program = (c.shell?.program ?? "").trim();
  const args = (c.shell?.args ?? "").trim();
  const shells = await cachedLocalShells();
  if (
    shells.some(
      (s) => s.program.toLowerCase() === program.toLowerCase() && (s.args ?? "").trim() === args,
    )
  )
    return true;
  const ok = await ui().confirm({
    title: translateUi("Executar programa?"),
    message: translateUi(
      'A conexão "{nome}" vai executar este programa no seu computador. Confira se é o esperado (principalmente em projetos importados):',
      { nome: c.name },
    ),
    detail: `${program}${args ? ` ${args}` : ""}`,
    confirmLabel: translateUi("Executar"),
    focusCancel: true,
  });
  if (!ok) return false;
  const list = [...approvedList().filter((k) => k !== key), key].slice(-200);
  localStorage.setItem(kApprovedKey, JSON.stringify(list));
  return true;
}

/** A password the vault does not hold: asked for, stored or passed. */
export async function askPasswordIfMissing(
  node: ConnectionNode,
  title: string,
  message: string,
): Promise<"cancelled" | Secret | undefined> {
  try {
    const status = await secretStatus([node.id]);
    if (status[node.id]?.hasPassword) return undefined;
  } catch {
    // no answer counts as no password
  }
  const answer = await ui().prompt({ title, message, secret: true, allowSave: true });
  if (!answer) return "cancelled";
  if (answer.save) {
    try {
      await secretPatch(node.id, { password: { op: "set", value: answer.value } });
      return undefined;
    } catch (error) {
      toast(
        "error",
        translateUi("Não foi possível salvar no cofre: {erro}", { erro: errorText(error) }),
      );
    }
  }
  return { password: answer.value };
}

// Passwords typed for tunnels live in memory until the page closes or a start is refused.
const tunnelPasswords = new Map<string, Secret>();
// Tabs using each tunnel, and the tunnels a tab started (true: stop with the last user).
const tunnelUsers = new Map<string, Set<string>>();
const startedByTab = new Map<string, boolean>();
const retrying = new Set<string>();

function untitledName(tabs: readonly Tab[]): string {
  const names = new Set(tabs.filter((t) => t.kind === "editor").map((t) => t.title));
  const base = translateUi("Sem título");
  if (!names.has(base)) return base;
  for (let n = 2; ; n++) if (!names.has(`${base} ${n}`)) return `${base} ${n}`;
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

function adhocFromEntry(id: string, shells: LocalShell[]): ConnectionNode | undefined {
  if (id.startsWith("shell:")) {
    const s = shells.find((x) => `shell:${x.id}` === id);
    if (!s) return undefined;
    return {
      kind: "connection",
      id,
      name: s.name,
      protocol: "shell",
      shell: { program: s.program, ...(s.args ? { args: s.args } : {}) },
    };
  }
  if (id.startsWith("wsl:")) {
    const [, distro = "", user] = id.split(":");
    return {
      kind: "connection",
      id,
      name: user ? `${distro} (${user})` : distro,
      protocol: "wsl",
      wsl: { distro, ...(user ? { user } : {}) },
    };
  }
  return undefined;
}

export const useTabStore = create<TabState>()((set, get) => {
  const key = (g: string | null) => g ?? kLoose;
  const view = (): P.View => {
    const s = get();
    return {
      layout: s.layout,
      panes: s.panes,
      focusedPane: s.focusedPane,
      activeId: s.activeId,
      multiExec: s.multiExec,
    };
  };
  const setView = (v: P.View) =>
    set({
      layout: v.layout,
      panes: v.panes,
      focusedPane: v.focusedPane,
      activeId: v.activeId,
      multiExec: v.multiExec,
    });
  const inGroup = (g: string | null) => get().tabs.filter((t) => (t.groupKey ?? null) === g);
  const groupIds = () => inGroup(get().currentGroup).map((t) => t.id);

  const addTab = (tab: Tab) => {
    const group = tab.groupKey ?? null;
    set((s) => ({ tabs: [...s.tabs, tab] }));
    if (group !== get().currentGroup) get().switchGroup(group);
    get().setActive(tab.id);
    return tab.id;
  };

  const single = (kind: ToolKind, title: string) => {
    if (!get().tabs.some((t) => t.id === kind)) {
      const tab: Tab = { kind, id: kind, title };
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
    tabs: [],
    ...P.startView(null),
    panes: [],
    openGroups: [],
    currentGroup: null,
    views: {},
    drafts: {},
    tunnels: {},

    async openConnection(id, record, group, zoom) {
      const ws = workspace();
      const node = record ?? (ws ? findConnection(ws, id) : undefined);
      if (!node) return null;
      const info = protocolInfo(node.protocol ?? "ssh");
      if (!record && (node.protocol ?? "ssh") === "shell" && !(await approveLocalProgram(node)))
        return null;
      let secret: Secret | undefined;
      const jumpSecrets: Record<string, Secret> = {};
      if (!record && needsPassword(node)) {
        const got = await askPasswordIfMissing(
          node,
          translateUi("Senha {protocolo}", { protocolo: translateUi(info.label) }),
          translateUi("Senha para {destino}", { destino: connectionSummary(node) }),
        );
        if (got === "cancelled") return null;
        secret = got;
      }
      if (!record && ws) {
        let hops: ConnectionNode[] = [];
        try {
          hops = resolveJumpChain(ws, node);
        } catch {
          hops = [];
        }
        for (const hop of hops) {
          if (!needsPassword(hop)) continue;
          const got = await askPasswordIfMissing(
            hop,
            translateUi("Senha do jump host"),
            translateUi("Senha para {destino} (jump host de {nome})", {
              destino: connectionSummary(hop),
              nome: node.name,
            }),
          );
          if (got === "cancelled") return null;
          if (got) jumpSecrets[hop.id] = got;
        }
      }
      const already = get().tabs.filter((t) => t.connectionId === id && !isToolTab(t)).length;
      const tab: Tab = {
        kind: info.tabKind,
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
      const title = file.type === "untitled" ? untitledName(get().tabs) : fileName(file);
      return tool({ kind: "editor", title, file });
    },
    openDiff(left, right) {
      const l = fileName(left);
      const r = fileName(right);
      return tool({
        kind: "diff",
        title: l && r ? `${l} ↔ ${r}` : translateUi("Comparar"),
        left,
        right,
      });
    },
    openPingTab: (host) =>
      tool({ kind: "ping", title: translateUi("Ping {host}", { host }), host }),
    openMtrTab: (host) => tool({ kind: "mtr", title: translateUi("Rota {host}", { host }), host }),
    openHealthTab(connectionId) {
      const ws = workspace();
      const c = ws ? findConnection(ws, connectionId) : undefined;
      if (!c) return null;
      return tool({
        kind: "health",
        title: translateUi("Saúde {nome}", { nome: c.name }),
        connectionId,
      });
    },
    openVaultTab: () => single("vault", translateUi("Cofre de senhas")),
    openNotesTab: () => single("notes", translateUi("Notas")),
    openDiskTab: () => single("disk", translateUi("Uso do disco")),
    openTunnelsTab: () => single("tunnels", translateUi("Túneis")),

    setActive(id) {
      const tab = get().tabs.find((t) => t.id === id);
      if (!tab) return;
      const g = tab.groupKey ?? null;
      if (g !== get().currentGroup) get().switchGroup(g);
      setView(P.setActive(view(), id));
    },
    updateTab: (id, patch) =>
      set((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t)) })),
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
        const ws = workspace();
        const node =
          t.adhoc ?? (ws && t.connectionId ? findConnection(ws, t.connectionId) : undefined);
        return (node?.protocol ?? "ssh") === "ssh" && node !== undefined;
      };
      if (isSshTerminal(tab) && !get().tabs.some(isSshTerminal) && ui().view === "files")
        ui().setView("connections");
      for (const [tunnelId, users] of [...tunnelUsers]) {
        if (!users.delete(id) || users.size > 0) continue;
        tunnelUsers.delete(tunnelId);
        if (startedByTab.get(tunnelId) === true) void get().stopTunnel(tunnelId);
        startedByTab.delete(tunnelId);
      }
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
          message: translateUi("Fechar {nome} sem salvar as alterações?", { nome: tab.title }),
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
      const ws = workspace();
      const node =
        tab.adhoc ?? (ws && tab.connectionId ? findConnection(ws, tab.connectionId) : undefined);
      if (node && isAuthRefusal(tab.error) && needsPassword(node)) {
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
    async confirmDirtyEditors(list) {
      for (const t of list) {
        if (t.kind !== "editor" || !t.dirty) continue;
        const ok = await ui().confirm({
          title: translateUi("Alterações não salvas"),
          message: translateUi("Fechar {nome} sem salvar as alterações?", { nome: t.title }),
          confirmLabel: translateUi("Fechar sem salvar"),
          danger: true,
          focusCancel: true,
        });
        if (!ok) return false;
      }
      return true;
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
        const order = record.connectionIds;
        set((s) => {
          const mine = s.tabs.filter((t) => t.groupKey === id);
          const used = new Set<string>();
          const sorted: Tab[] = [];
          for (const cid of order) {
            const t = mine.find((x) => x.connectionId === cid && !used.has(x.id));
            if (t) {
              used.add(t.id);
              sorted.push(t);
            }
          }
          const rest = mine.filter((t) => !used.has(t.id));
          let i = 0;
          const merged = s.tabs.map((t) =>
            t.groupKey === id ? (sorted[i++] ?? rest.shift() ?? t) : t,
          );
          return { tabs: merged };
        });
        if (!wasOpen) {
          const tabs = inGroup(id);
          const used = new Set<string>();
          const tabFor = (cid: string | null | undefined) => {
            if (!cid) return null;
            const t = tabs.find((x) => x.connectionId === cid && !used.has(x.id));
            if (t) used.add(t.id);
            return t?.id ?? null;
          };
          const layout = record.layout as P.Layout | undefined;
          if (layout && layout !== "single" && Array.isArray(record.panes)) {
            const panes = Array.from({ length: P.paneCount(layout) }, (_, i) =>
              tabFor(record.panes?.[i]),
            );
            if (panes.some((p) => p !== null)) {
              const activeTab = tabs.find(
                (t) => t.connectionId === record.activeConnectionId && panes.includes(t.id),
              );
              const focused = activeTab
                ? panes.indexOf(activeTab.id)
                : panes.findIndex((p) => p !== null);
              setView({
                layout,
                panes,
                focusedPane: focused,
                activeId: panes[focused] ?? null,
                multiExec: false,
              });
            }
          } else {
            const t = tabs.find((x) => x.connectionId === record.activeConnectionId) ?? tabs[0];
            setView({ ...P.startView(t?.id ?? null) });
          }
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

    async syncActiveTunnels() {
      let list: Array<{ tunnelId: string; sessionId: string }> = [];
      try {
        list = await tunnelListActive();
      } catch {
        list = [];
      }
      set({
        tunnels: Object.fromEntries(
          list.map((t) => [t.tunnelId, { status: "active" as const, sessionId: t.sessionId }]),
        ),
      });
    },
    applyTunnelStatus(event) {
      if (!event.tunnelId || !event.status) return;
      const state: TunnelState = { status: event.status };
      if (event.error) state.error = event.error;
      if (event.sessionId) state.sessionId = event.sessionId;
      get().setTunnelState(event.tunnelId, state);
      if (event.status === "error" && event.error)
        toast("error", translateUi("Túnel: {erro}", { erro: event.error }));
    },
    setTunnelState: (id, state) => set((s) => ({ tunnels: { ...s.tunnels, [id]: state } })),
    async startTunnel(projectId, tunnelId) {
      startedByTab.delete(tunnelId);
      await launchTunnel(projectId, tunnelId);
    },
    async startTunnelForTab(tabId, projectId, tunnelId, stopOnClose) {
      const users = tunnelUsers.get(tunnelId) ?? new Set<string>();
      users.add(tabId);
      tunnelUsers.set(tunnelId, users);
      for (let i = 0; i < 300 && get().tunnels[tunnelId]?.status === "starting"; i++) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const status = get().tunnels[tunnelId]?.status;
      if (status === "active" || status === "reconnecting") return;
      await launchTunnel(projectId, tunnelId);
      startedByTab.set(tunnelId, stopOnClose);
    },
    async stopTunnel(tunnelId) {
      startedByTab.delete(tunnelId);
      try {
        await tunnelStop(tunnelId);
      } catch {
        // already stopped
      }
      get().setTunnelState(tunnelId, { status: "stopped" });
    },
  };

  async function launchTunnel(projectId: string, tunnelId: string) {
    {
      const ws = workspace();
      const project = ws?.projects.find((p) => p.id === projectId);
      const tunnel = (project?.tunnels as Tunnel[] | undefined)?.find((t) => t.id === tunnelId);
      if (!ws || !project || !tunnel) return;
      const conn = findConnection(ws, tunnel.sshConnectionId);
      if (!conn) {
        toast("error", translateUi("A conexão SSH deste túnel não existe mais."));
        return;
      }
      let hops: ConnectionNode[] = [];
      try {
        hops = resolveJumpChain(ws, conn);
      } catch {
        hops = [];
      }
      const ask = async (node: ConnectionNode, hop: boolean) => {
        if (!needsPassword(node) || tunnelPasswords.has(node.id)) return true;
        const got = await askPasswordIfMissing(
          node,
          hop ? translateUi("Senha do jump host") : translateUi("Senha para o túnel"),
          hop
            ? translateUi('Senha para {destino} (jump host do túnel "{nome}")', {
                destino: connectionSummary(node),
                nome: tunnel.name,
              })
            : translateUi('Senha para {destino} (túnel "{nome}")', {
                destino: connectionSummary(node),
                nome: tunnel.name,
              }),
        );
        if (got === "cancelled") return false;
        if (got) tunnelPasswords.set(node.id, got);
        return true;
      };
      if (!(await ask(conn, false))) return;
      for (const hop of hops) if (!(await ask(hop, true))) return;
      get().setTunnelState(tunnelId, { status: "starting" });
      const hopSecrets = Object.fromEntries(
        hops
          .filter((h) => tunnelPasswords.has(h.id))
          .map((h) => [h.id, tunnelPasswords.get(h.id) as Secret]),
      );
      try {
        const connection = withJumpChain(ws, conn, hopSecrets);
        await tunnelStart(tunnel, connection, tunnelPasswords.get(conn.id) ?? null);
        if (get().tunnels[tunnelId]?.status === "starting")
          get().setTunnelState(tunnelId, { status: "active" });
      } catch (error) {
        const text = errorText(error);
        get().setTunnelState(tunnelId, { status: "error", error: text });
        toast("error", translateUi('Túnel "{nome}": {erro}', { nome: tunnel.name, erro: text }));
        if (isAuthRefusal(text)) {
          tunnelPasswords.delete(conn.id);
          hops.forEach((h) => tunnelPasswords.delete(h.id));
        }
      }
    }
  }
});

/** For tests: forgets the remembered tunnel passwords and the shell list. */
export function resetTabMemory() {
  tunnelPasswords.clear();
  tunnelUsers.clear();
  startedByTab.clear();
  shellsCache = null;
}
