// The side bar's connection tree: projects, folders and connections, the filter, ordering,
// drag and drop, menus and keys, and the section for this computer's shells.
import { dbEngine } from "../connections/dbEngines";
import {
  ChevronDown,
  ChevronRight,
  Download,
  FolderPlus,
  Laptop,
  MoreHorizontal,
  Plus,
  RefreshCw,
  Terminal,
  X,
} from "lucide-react";
import {
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  useEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { protocolInfo } from "../connections/catalogue";
import { connectionSummary } from "../connections/summary";
import type { ConnectionNode, FolderNode, TreeNode } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { type LocalShell, type WslDistro, createDesktopShortcut } from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { shellAction } from "../shell/actions";
import { tabContent } from "../shell/tabContent";
import { useLanguageStore } from "../i18n/languageStore";
import { type MenuItem, toast, ui } from "../shell/uiStore";
import { unavailableUnless } from "../shell/unavailable";
import { type Project, useWorkspaceStore } from "../workspace/workspaceStore";
import { useTabStore } from "../tabs/tabStore";
import { connectionsIn, filterTree, isFolder, searchText } from "../workspace/tree";
import { sortTree } from "../workspace/treeOrder";
import { NodeIcon } from "../components/icons";
import { duplicateAndTell } from "./duplicate";
import { cachedWslList, reloadLocalLists } from "./localSection";
import { cachedLocalShells } from "../tabs/tabStore";

// The start-up wiring provides it: a request waits for the workspace and the unlocked vault.
const requestOpenConnection = (id: string) => void shellAction<[string]>("openConnection")?.(id);

// Search texts are rebuilt only for nodes that changed (nodes are never changed in place).
const textCache = new WeakMap<ConnectionNode, string>();
export function cachedSearchText(c: ConnectionNode): string {
  let t = textCache.get(c);
  if (t === undefined) {
    t = searchText(c);
    textCache.set(c, t);
  }
  return t;
}

const kUsualPorts: Record<string, number[]> = {
  ssh: [22, 80, 443],
  sftp: [22],
  ftp: [21, 990, 22],
  rdp: [3389, 445, 135],
  telnet: [23, 22, 80, 443],
  web: [80, 443],
};

export function hostOf(c: ConnectionNode): { host: string; port?: number } | null {
  const kind = c.protocol ?? "ssh";
  if (kind === "web") {
    try {
      const u = new URL(c.web?.url ?? "");
      return {
        host: u.hostname,
        port: u.port ? Number(u.port) : u.protocol === "https:" ? 443 : 80,
      };
    } catch {
      return null;
    }
  }
  const part = (kind === "sftp" ? c.ssh : (c as Record<string, unknown>)[kind]) as
    { host?: string; port?: number } | undefined;
  if (!part?.host || (kind === "db" && dbEngine(c.db?.engine ?? "").file)) return null;
  return { host: part.host, ...(typeof part.port === "number" ? { port: part.port } : {}) };
}

export function portList(c: ConnectionNode): number[] {
  const own = hostOf(c)?.port;
  const out: number[] = [];
  for (const p of [own, ...(kUsualPorts[c.protocol ?? "ssh"] ?? [])]) {
    if (typeof p === "number" && p > 0 && !out.includes(p)) out.push(p);
  }
  return out;
}

interface DropTarget {
  project: string;
  folder: string | null;
  before: string | null;
}
interface DragState {
  project: string;
  node: TreeNode;
  x: number;
  y: number;
  active: boolean;
  target: DropTarget | null;
}

function confirmDelete(project: Project, node: TreeNode) {
  const item = isFolder(node)
    ? translateUi("a pasta {nome} e {n} conexão(ões) dentro dela", {
        nome: `"${node.name}"`,
        n: connectionsIn(node.children).length,
      })
    : translateUi("a conexão {nome}", { nome: `"${node.name}"` });
  void ui()
    .confirm({
      title: translateUi("Excluir"),
      message: translateUi(
        "Excluir {item}? Senhas salvas e túneis vinculados também serão removidos.",
        { item },
      ),
      confirmLabel: translateUi("Excluir"),
      danger: true,
    })
    .then((ok) => ok && useWorkspaceStore.getState().removeNode(project.id, node.id));
}

function confirmDeleteProject(project: Project) {
  void ui()
    .confirm({
      title: translateUi("Excluir projeto"),
      message: translateUi(
        "Excluir o projeto {nome} com todas as pastas, conexões, túneis e senhas salvas?",
        { nome: `"${project.name}"` },
      ),
      confirmLabel: translateUi("Excluir projeto"),
      danger: true,
    })
    .then((ok) => ok && useWorkspaceStore.getState().removeProject(project.id));
}

const openEditor = (project: Project, connection: ConnectionNode, tab?: string) =>
  ui().openDialog({
    type: "connection",
    props: { projectId: project.id, connectionId: connection.id, ...(tab ? { tab } : {}) },
  });
const openFolderDialog = (project: Project, folder: FolderNode | null, parentId: string | null) =>
  ui().openDialog({
    type: "folder",
    props: { projectId: project.id, folderId: folder?.id, parentId },
  });

function projectMenu(project: Project): MenuItem[] {
  return [
    {
      label: translateUi("Nova conexão…"),
      action: () =>
        ui().openDialog({ type: "connection", props: { projectId: project.id, parentId: null } }),
    },
    { label: translateUi("Nova pasta…"), action: () => openFolderDialog(project, null, null) },
    {
      label: translateUi("Novo túnel…"),
      action: () => ui().openDialog({ type: "tunnel", props: { projectId: project.id } }),
    },
    { separator: true },
    {
      label: translateUi("Editar projeto…"),
      action: () => ui().openDialog({ type: "project", props: { projectId: project.id } }),
    },
    {
      label: translateUi("Comandos e consultas compartilhados…"),
      action: () =>
        ui().openDialog({ type: "project", props: { projectId: project.id, tab: "commands" } }),
    },
    {
      label: translateUi("Exportar projeto…"),
      action: () => ui().openDialog({ type: "export", props: { projectIds: [project.id] } }),
    },
    { separator: true },
    {
      label: translateUi("Excluir projeto"),
      danger: true,
      action: () => confirmDeleteProject(project),
    },
  ];
}

function folderMenu(project: Project, folder: FolderNode): MenuItem[] {
  return [
    {
      label: translateUi("Nova conexão…"),
      action: () =>
        ui().openDialog({
          type: "connection",
          props: { projectId: project.id, parentId: folder.id },
        }),
    },
    { label: translateUi("Nova pasta…"), action: () => openFolderDialog(project, null, folder.id) },
    { separator: true },
    {
      label: translateUi("Renomear / ícone…"),
      shortcut: "F2",
      action: () => openFolderDialog(project, folder, null),
    },
    { label: translateUi("Duplicar"), action: () => void duplicateAndTell(project.id, folder.id) },
    { separator: true },
    {
      label: translateUi("Excluir"),
      shortcut: "Del",
      danger: true,
      action: () => confirmDelete(project, folder),
    },
  ];
}

function connectionMenu(project: Project, c: ConnectionNode): MenuItem[] {
  const host = hostOf(c);
  const isSsh = (c.protocol ?? "ssh") === "ssh";
  const items: MenuItem[] = [
    {
      label: translateUi("Conectar"),
      shortcut: "Enter",
      action: () => requestOpenConnection(c.id),
    },
  ];
  if (isSsh) {
    items.push({
      label: translateUi("Abrir os arquivos (SFTP) numa aba"),
      ...unavailableUnless(!!shellAction("filesView")),
      action: () => void shellAction("filesView")?.(c.id),
    });
  }
  // Each tool entry is enabled only while its screen is there to answer it.
  if (host) {
    items.push(
      {
        label: translateUi("Ping"),
        ...unavailableUnless(!!tabContent("ping")),
        action: () => useTabStore.getState().openPingTab(host.host),
      },
      {
        label: translateUi("Rota (MTR)"),
        ...unavailableUnless(!!tabContent("mtr")),
        action: () => useTabStore.getState().openMtrTab(host.host),
      },
      {
        label: translateUi("Testar portas…"),
        ...unavailableUnless(!!shellAction("openPortCheck")),
        action: () => void shellAction("openPortCheck")?.(host.host, portList(c)),
      },
    );
  }
  items.push(
    { separator: true },
    { label: translateUi("Editar…"), shortcut: "F2", action: () => openEditor(project, c) },
    { label: translateUi("Duplicar"), action: () => void duplicateAndTell(project.id, c.id) },
  );
  if (isSsh) {
    items.push(
      {
        label: translateUi("Saúde do servidor"),
        ...unavailableUnless(!!tabContent("health")),
        action: () => useTabStore.getState().openHealthTab(c.id),
      },
      {
        label: translateUi("Novo túnel nesta conexão…"),
        action: () => openEditor(project, c, "tunnels"),
      },
    );
  }
  items.push(
    {
      label: translateUi("Criar atalho na área de trabalho"),
      action: () =>
        void createDesktopShortcut(c.id, c.name).then(
          (r) => toast("success", translateUi("Atalho criado: {caminho}", { caminho: r.path })),
          (e: unknown) =>
            toast(
              "error",
              translateUi("Não foi possível criar o atalho: {erro}", { erro: errorText(e) }),
            ),
        ),
    },
    { separator: true },
    {
      label: translateUi("Excluir"),
      shortcut: "Del",
      danger: true,
      action: () => confirmDelete(project, c),
    },
  );
  return items;
}

function NodeRows(props: {
  project: Project;
  nodes: TreeNode[];
  depth: number;
  manual: boolean;
  filtering: boolean;
  selected: string | null;
  connected: ReadonlySet<string>;
  select(id: string): void;
  startDrag(e: ReactPointerEvent, project: Project, node: TreeNode): void;
}) {
  const ws = useWorkspaceStore.getState();
  return (
    <>
      {props.nodes.map((n) => {
        const folder = isFolder(n);
        const expanded = folder && (props.filtering || n.expanded === true);
        const title = folder
          ? n.name
          : `${translateUi(protocolInfo(n.protocol ?? "ssh").label)} · ${connectionSummary(n)}${n.notes ? `\n${n.notes}` : ""}`;
        const onContext = (e: ReactMouseEvent) => {
          e.preventDefault();
          props.select(n.id);
          ui().openMenu(
            e.clientX,
            e.clientY,
            folder ? folderMenu(props.project, n) : connectionMenu(props.project, n),
          );
        };
        return (
          <div key={n.id}>
            <div
              className={`tree-row${props.selected === n.id ? " selected" : ""}`}
              style={{ paddingLeft: 12 * props.depth + 6 }}
              title={title}
              data-node-id={n.id}
              data-project-id={props.project.id}
              data-kind={n.kind}
              onPointerDown={(e) => props.startDrag(e, props.project, n)}
              onClick={() => {
                props.select(n.id);
                if (folder) ws.toggleExpanded(props.project.id, n.id);
              }}
              onDoubleClick={() => !folder && requestOpenConnection(n.id)}
              onContextMenu={onContext}
            >
              <span className="tree-arrow">
                {folder ? expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} /> : null}
              </span>
              <NodeIcon
                icon={n.icon}
                color={n.color}
                image={n.iconImage}
                fallback={
                  folder
                    ? expanded
                      ? "folder-open"
                      : "folder"
                    : protocolInfo(n.protocol ?? "ssh").icon
                }
              />
              <span className="tree-name" title={n.name}>
                {n.name}
              </span>
              {!folder && props.connected.has(n.id) && (
                <span className="status-dot connected" title={translateUi("Conectado")} />
              )}
            </div>
            {folder && expanded && (
              <NodeRows
                {...props}
                nodes={props.manual || props.filtering ? n.children : n.children}
                depth={props.depth + 1}
              />
            )}
          </div>
        );
      })}
    </>
  );
}

function LocalSection({ filter }: { filter: string }) {
  const [shells, setShells] = useState<LocalShell[]>([]);
  const [distros, setDistros] = useState<WslDistro[]>([]);
  const [expanded, setExpanded] = useState(
    () => localStorage.getItem("pallwyn.wsl.expanded") !== "0",
  );
  useEffect(() => {
    let live = true;
    void cachedLocalShells().then((s) => live && setShells(s));
    void cachedWslList().then((d) => live && setDistros(d));
    return () => {
      live = false;
    };
  }, []);
  const q = filter.trim().toLowerCase();
  const shownShells = q ? shells.filter((s) => s.name.toLowerCase().includes(q)) : shells;
  const shownDistros = q
    ? distros.filter((d) => d.name.toLowerCase().includes(q) || "wsl".includes(q))
    : distros;
  if (shownShells.length === 0 && shownDistros.length === 0) return null;
  const open = q !== "" || expanded;
  const toggle = () => {
    localStorage.setItem("pallwyn.wsl.expanded", expanded ? "0" : "1");
    setExpanded(!expanded);
  };
  const openShell = (s: LocalShell) =>
    void useTabStore.getState().openConnection(`shell:${s.id}`, {
      kind: "connection",
      id: `shell:${s.id}`,
      name: s.name,
      protocol: "shell",
      shell: { program: s.program, ...(s.args ? { args: s.args } : {}) },
    });
  const openWsl = (d: WslDistro, user?: string) => {
    const id = `wsl:${d.name}${user ? `:${user}` : ""}`;
    void useTabStore.getState().openConnection(id, {
      kind: "connection",
      id,
      name: user ? `${d.name} (${user})` : d.name,
      protocol: "wsl",
      wsl: { distro: d.name, ...(user ? { user } : {}) },
    });
  };
  return (
    <div className="tree-local">
      <div
        className="tree-project"
        title={translateUi("Terminais e distribuições do WSL deste computador")}
        onClick={toggle}
      >
        <span className="tree-arrow">
          {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </span>
        <Laptop size={16} aria-hidden="true" />
        <span className="tree-name">{translateUi("ESTE COMPUTADOR")}</span>
        <button
          type="button"
          className="icon-button"
          title={translateUi("Atualizar lista")}
          aria-label={translateUi("Atualizar lista")}
          onClick={(e) => {
            e.stopPropagation();
            void reloadLocalLists().then(([s, d]) => {
              setShells(s);
              setDistros(d);
            });
          }}
        >
          <RefreshCw size={14} />
        </button>
      </div>
      {open && (
        <>
          {shownShells.map((s) => (
            <div
              key={s.id}
              className="tree-row"
              style={{ paddingLeft: 18 }}
              title={`${s.program} ${s.args ?? ""}\n${translateUi("Duplo clique para abrir o terminal")}`}
              onDoubleClick={() => openShell(s)}
              onContextMenu={(e) => {
                e.preventDefault();
                ui().openMenu(e.clientX, e.clientY, [
                  { label: translateUi("Abrir terminal"), action: () => openShell(s) },
                ]);
              }}
            >
              <span className="tree-arrow" />
              <Terminal size={16} color="#3794ff" aria-hidden="true" />
              <span className="tree-name">{s.name}</span>
            </div>
          ))}
          {shownDistros.map((d) => (
            <div
              key={d.name}
              className="tree-row"
              style={{ paddingLeft: 18 }}
              onDoubleClick={() => openWsl(d)}
              onContextMenu={(e) => {
                e.preventDefault();
                ui().openMenu(e.clientX, e.clientY, [
                  { label: translateUi("Abrir terminal"), action: () => openWsl(d) },
                  { label: translateUi("Abrir como root"), action: () => openWsl(d, "root") },
                ]);
              }}
            >
              <span className="tree-arrow" />
              <NodeIcon fallback="square-chevron" />
              <span className="tree-name">
                {`WSL · ${d.name}`}
                {d.isDefault ? ` · ${translateUi("padrão")}` : ""}
              </span>
              {d.running && (
                <span className="status-dot connected" title={translateUi("Em execução")} />
              )}
            </div>
          ))}
        </>
      )}
    </div>
  );
}

/** Where a pointer at (x, y) would drop, from the row under it. */
function targetAt(x: number, y: number, manual: boolean, dragged: TreeNode): DropTarget | null {
  const el = document.elementFromPoint(x, y) as HTMLElement | null;
  const row = el?.closest<HTMLElement>("[data-node-id]");
  if (row) {
    const project = row.dataset.projectId as string;
    const id = row.dataset.nodeId as string;
    if (row.dataset.kind === "folder") {
      const r = row.getBoundingClientRect();
      if (manual && y < r.top + r.height * 0.3) {
        return {
          project,
          folder: row.dataset.parentFolder ?? parentFolderOf(project, id),
          before: id,
        };
      }
      return { project, folder: id, before: null };
    }
    return { project, folder: parentFolderOf(project, id), before: manual ? id : null };
  }
  const block = el?.closest<HTMLElement>("[data-project-block]");
  if (block) return { project: block.dataset.projectBlock as string, folder: null, before: null };
  void dragged;
  return null;
}

function parentFolderOf(projectId: string, id: string): string | null {
  const p = useWorkspaceStore.getState().workspace?.projects.find((x) => x.id === projectId);
  if (!p) return null;
  const walk = (nodes: TreeNode[], parent: string | null): string | null | undefined => {
    for (const n of nodes) {
      if (n.id === id) return parent;
      if (isFolder(n)) {
        const got = walk(n.children, n.id);
        if (got !== undefined) return got;
      }
    }
    return undefined;
  };
  return walk(p.nodes as TreeNode[], null) ?? null;
}

export function ConnectionsSidebar() {
  const lang = useLanguageStore((s) => s.lang);
  const workspace = useWorkspaceStore((s) => s.workspace);
  const tabs = useTabStore((s) => s.tabs);
  const [filter, setFilter] = useState("");
  const [selected, setSelected] = useState<{ project: string; id: string } | null>(null);
  const [drag, setDrag] = useState<DragState | null>(null);
  const dragRef = useRef<DragState | null>(null);
  dragRef.current = drag;
  const justDragged = useRef(false);
  const manual = workspace?.settings.tree.manualOrder === true;
  const filtering = filter.trim() !== "";

  const connected = useMemo(
    () =>
      new Set(
        tabs
          .filter((t) => t.status === "connected" && t.connectionId)
          .map((t) => t.connectionId as string),
      ),
    [tabs],
  );

  const shown = useMemo(() => {
    if (!workspace) return [];
    return workspace.projects
      .map((p) => {
        let nodes = p.nodes as TreeNode[];
        if (filtering) nodes = filterTree(nodes, filter, cachedSearchText);
        if (!manual) nodes = sortTree(nodes, lang);
        return { project: p, nodes };
      })
      .filter((x) => !filtering || x.nodes.length > 0);
  }, [workspace, filter, filtering, manual, lang]);

  useEffect(() => {
    if (!drag) return;
    let moved = false;
    const move = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const far = Math.hypot(e.clientX - d.x, e.clientY - d.y) >= 5;
      if (!d.active && !far) return;
      if (!d.active) {
        moved = true;
        window.getSelection()?.removeAllRanges();
      }
      setDrag({
        ...d,
        active: true,
        x: d.active ? d.x : d.x,
        target: targetAt(e.clientX, e.clientY, manual, d.node),
      });
      const ghost = document.getElementById("tree-drag-ghost");
      if (ghost) {
        ghost.style.left = `${e.clientX + 14}px`;
        ghost.style.top = `${e.clientY + 10}px`;
      }
    };
    const up = () => {
      const d = dragRef.current;
      setDrag(null);
      if (!d?.active) return;
      justDragged.current = true;
      setTimeout(() => (justDragged.current = false), 0);
      const t = d.target;
      if (!t) return;
      useWorkspaceStore
        .getState()
        .dropNode(d.project, d.node.id, t.project, t.folder, manual ? t.before : null);
    };
    const cancel = (e?: KeyboardEvent) => {
      if (!e || e.key === "Escape") setDrag(null);
    };
    const blur = () => setDrag(null);
    // A moving row neither selects the text it passes over nor starts the browser's own drag
    // (whose picture would stay behind as a white box).
    const noSelect = (e: Event) => {
      if (dragRef.current?.active) e.preventDefault();
    };
    document.addEventListener("selectstart", noSelect);
    document.addEventListener("dragstart", noSelect);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("keydown", cancel);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("keydown", cancel);
      window.removeEventListener("blur", blur);
      document.removeEventListener("selectstart", noSelect);
      document.removeEventListener("dragstart", noSelect);
      if (moved) window.getSelection()?.removeAllRanges();
    };
  }, [drag !== null, manual]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!workspace) return null;
  const ws = useWorkspaceStore.getState();

  const startDrag = (e: ReactPointerEvent, project: Project, node: TreeNode) => {
    if (e.button !== 0) return;
    setDrag({ project: project.id, node, x: e.clientX, y: e.clientY, active: false, target: null });
  };

  const onKey = (e: ReactKeyboardEvent) => {
    if (!selected) return;
    const project = workspace.projects.find((p) => p.id === selected.project);
    const node = project
      ? connectionsAndFolders(project).find((n) => n.id === selected.id)
      : undefined;
    if (!project || !node) return;
    if (e.key === "Enter" && !isFolder(node)) requestOpenConnection(node.id);
    else if (e.key === "F2")
      isFolder(node) ? openFolderDialog(project, node, null) : openEditor(project, node);
    else if (e.key === "Delete") confirmDelete(project, node);
    else return;
    e.preventDefault();
  };

  return (
    <div
      className="connections-sidebar"
      id="connections-sidebar"
      onClickCapture={(e) => justDragged.current && e.stopPropagation()}
    >
      <div className="side-header">
        <span>{translateUi("CONEXÕES")}</span>
        <span className="spacer" />
        <button
          type="button"
          className="icon-button"
          id="new-project"
          title={translateUi("Novo projeto")}
          aria-label={translateUi("Novo projeto")}
          onClick={() => ui().openDialog({ type: "project" })}
        >
          <Plus size={16} />
        </button>
        <button
          type="button"
          className="icon-button"
          data-action="import"
          title={translateUi("Importar projeto")}
          aria-label={translateUi("Importar projeto")}
          onClick={() => ui().openDialog({ type: "import" })}
        >
          <Download size={16} />
        </button>
      </div>
      <div className="tree-filter">
        <input
          type="search"
          id="tree-filter"
          value={filter}
          placeholder={translateUi("Filtrar por nome, host, usuário ou tipo")}
          onChange={(e) => setFilter(e.target.value)}
        />
        {filter && (
          <button
            type="button"
            className="icon-button"
            title={translateUi("Limpar")}
            aria-label={translateUi("Limpar")}
            onClick={() => setFilter("")}
          >
            <X size={14} />
          </button>
        )}
      </div>
      <div className="tree" tabIndex={0} onKeyDown={onKey} role="tree">
        {workspace.projects.length === 0 && (
          <div className="tree-empty">
            <p className="muted">{translateUi("Nenhum projeto ainda.")}</p>
            <button type="button" onClick={() => ui().openDialog({ type: "project" })}>
              {translateUi("Criar projeto")}
            </button>
          </div>
        )}
        {shown.map(({ project, nodes }) => {
          const expanded = filtering || project.expanded !== false;
          const dropHere =
            drag?.active && drag.target?.project === project.id && drag.target.folder === null;
          return (
            <div
              key={project.id}
              className={`tree-block${dropHere ? " drop-target" : ""}`}
              data-project-block={project.id}
            >
              <div
                className="tree-project"
                title={translateUi("Solte aqui para mover para a raiz do projeto")}
                data-project-row={project.id}
                onClick={() => ws.toggleExpanded(project.id, null)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  ui().openMenu(e.clientX, e.clientY, projectMenu(project));
                }}
              >
                <span className="tree-arrow">
                  {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                </span>
                <NodeIcon
                  icon={project.icon as string | undefined}
                  color={project.color as string | undefined}
                  image={project.iconImage as string | undefined}
                  fallback="briefcase"
                />
                <span className="tree-name" title={project.name}>
                  {project.name}
                </span>
                {/* Drawn over the name's end while the row is pointed at: the name keeps the
                    row's whole width otherwise. */}
                <span className="tree-project-actions">
                  <button
                    type="button"
                    className="icon-button"
                    data-action="new-connection"
                    title={translateUi("Nova conexão")}
                    aria-label={translateUi("Nova conexão")}
                    onClick={(e) => {
                      e.stopPropagation();
                      ui().openDialog({
                        type: "connection",
                        props: { projectId: project.id, parentId: null },
                      });
                    }}
                  >
                    <Plus size={14} />
                  </button>
                  <button
                    type="button"
                    className="icon-button"
                    data-action="new-folder"
                    title={translateUi("Nova pasta")}
                    aria-label={translateUi("Nova pasta")}
                    onClick={(e) => {
                      e.stopPropagation();
                      openFolderDialog(project, null, null);
                    }}
                  >
                    <FolderPlus size={14} />
                  </button>
                  <button
                    type="button"
                    className="icon-button"
                    title={translateUi("Mais ações")}
                    aria-label={translateUi("Mais ações")}
                    onClick={(e) => {
                      e.stopPropagation();
                      ui().openMenu(e.clientX, e.clientY, projectMenu(project));
                    }}
                  >
                    <MoreHorizontal size={14} />
                  </button>
                </span>
              </div>
              {expanded && (
                <NodeRows
                  project={project}
                  nodes={nodes}
                  depth={1}
                  manual={manual}
                  filtering={filtering}
                  selected={selected?.project === project.id ? selected.id : null}
                  connected={connected}
                  select={(id) => setSelected({ project: project.id, id })}
                  startDrag={startDrag}
                />
              )}
            </div>
          );
        })}
        <LocalSection filter={filter} />
      </div>
      {drag?.active && (
        <div
          id="tree-drag-ghost"
          className={`drag-ghost${drag.target ? "" : " no-target"}`}
          style={{ left: drag.x + 14, top: drag.y + 10 }}
        >
          {drag.node.name}
        </div>
      )}
    </div>
  );
}

function connectionsAndFolders(project: Project): TreeNode[] {
  const out: TreeNode[] = [];
  const walk = (nodes: TreeNode[]) => {
    for (const n of nodes) {
      out.push(n);
      if (isFolder(n)) walk(n.children);
    }
  };
  walk(project.nodes as TreeNode[]);
  return out;
}
