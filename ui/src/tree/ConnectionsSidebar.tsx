// The side bar's connection tree: the header, the filter, the projects with their rows, the
// keys on the selected row, and the section for this computer's shells. The rows, menus,
// dragging and that section are each in their own file.
import { Download, Plus, X } from "lucide-react";
import {
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import type { ConnectionNode, TreeNode } from "../connections/types";
import { type ToolbarButton, ToolbarButtons } from "../components/ToolbarButtons";
import { useLanguageStore } from "../i18n/languageStore";
import { translateUi } from "../i18n/translate";
import { ui } from "../shell/uiStore";
import { useTabStore } from "../tabs/tabStore";
import { useRowWindow } from "../lib/useRowWindow";
import { findNode, isFolder, searchText } from "../workspace/tree";
import { type Project, useWorkspaceStore } from "../workspace/workspaceStore";
import { kTreeRowHeight, NodeRow } from "./NodeRows";
import { ProjectRow } from "./ProjectRow";
import { LocalSection } from "./ThisComputer";
import {
  confirmDelete,
  connectionMenu,
  folderMenu,
  openEditor,
  openFolderDialog,
  requestOpenConnection,
} from "./treeMenus";
import { type TreeRow, treeRows } from "./treeRows";
import { useTreeSelection } from "./treeSelection";
import { useTreeDrag } from "./useTreeDrag";

export { hostOf, portList } from "./connectionHost";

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

export function ConnectionsSidebar() {
  const lang = useLanguageStore((s) => s.lang);
  const workspace = useWorkspaceStore((s) => s.workspace);
  const tabs = useTabStore((s) => s.tabs);
  const activeId = useTabStore((s) => s.activeId);
  const [filter, setFilter] = useState("");
  const selected = useTreeSelection((s) => s.selected);
  const reveal = useTreeSelection((s) => s.reveal);
  const manual = workspace?.settings.tree.manualOrder === true;
  const { drag, startDrag, justDragged } = useTreeDrag(manual);
  const treeRef = useRef<HTMLDivElement>(null);

  const connected = useMemo(
    () =>
      new Set(
        tabs
          .filter((t) => t.status === "connected" && t.connectionId)
          .map((t) => t.connectionId as string),
      ),
    [tabs],
  );

  // Once per tree, filter and order; a render in between (a tab's state, a scroll) reuses it.
  const projects = workspace?.projects;
  const rows = useMemo(
    () => (projects ? treeRows(projects, { filter, manual, lang, text: cachedSearchText }) : []),
    [projects, filter, manual, lang],
  );
  const view = useRowWindow(treeRef, rows.length, kTreeRowHeight);
  const indexOfSelected = () =>
    selected
      ? rows.findIndex(
          (r) => r.kind === "node" && r.project.id === selected.project && r.key === selected.id,
        )
      : -1;

  // The active tab's connection is selected in the tree.
  const activeConnection = tabs.find((t) => t.id === activeId)?.connectionId ?? null;
  useEffect(() => {
    if (!activeConnection || !projects) return;
    const project = projects.find((p) => findNode(p.nodes as TreeNode[], activeConnection));
    if (project)
      useTreeSelection.getState().select({ project: project.id, id: activeConnection }, true);
    // Only a change of the active tab moves the selection, not a change of the tree.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeConnection]);
  // A row selected from elsewhere, or found with the filter, stays in sight as the list changes.
  useLayoutEffect(() => {
    view.bringIntoView(indexOfSelected());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filter, reveal]);

  if (!workspace) return null;

  const select = (project: string, id: string) =>
    useTreeSelection.getState().select({ project, id });
  const rowAt = (target: EventTarget) => {
    const el = (target as HTMLElement).closest<HTMLElement>("[data-node-id]");
    const row = el ? rows[Number(el.dataset.index)] : undefined;
    return row?.kind === "node" ? row : undefined;
  };
  const moveTo = (index: number) => {
    const row = rows[index];
    if (row?.kind !== "node") return;
    select(row.project.id, row.node.id);
    view.bringIntoView(index);
  };
  // The next node row from `from` in steps of `step` (project rows are passed over).
  const nodeRowFrom = (from: number, step: number) => {
    for (let i = from; i >= 0 && i < rows.length; i += step) if (rows[i]?.kind === "node") return i;
    return -1;
  };

  const onKey = (e: ReactKeyboardEvent) => {
    const at = indexOfSelected();
    const page = Math.max(1, Math.floor(view.height / kTreeRowHeight));
    const moves: Record<string, () => number> = {
      ArrowDown: () => nodeRowFrom(at + 1, 1),
      ArrowUp: () => (at < 0 ? nodeRowFrom(rows.length - 1, -1) : nodeRowFrom(at - 1, -1)),
      Home: () => nodeRowFrom(0, 1),
      End: () => nodeRowFrom(rows.length - 1, -1),
      PageDown: () => {
        const i = nodeRowFrom(Math.min(rows.length - 1, Math.max(0, at) + page), -1);
        return i > at ? i : nodeRowFrom(at + 1, 1);
      },
      PageUp: () => {
        const i = nodeRowFrom(Math.max(0, at - page), 1);
        return i >= 0 && i < at ? i : nodeRowFrom(at - 1, -1);
      },
    };
    const move = moves[e.key];
    if (move) {
      e.preventDefault();
      const to = move();
      if (to >= 0) moveTo(to);
      return;
    }
    const row = at >= 0 ? rows[at] : undefined;
    if (row?.kind !== "node") return;
    const { project, node } = row;
    const folder = isFolder(node);
    if (e.key === "Enter" && !folder) requestOpenConnection(node.id);
    else if (e.key === "F2")
      folder ? openFolderDialog(project, node, null) : openEditor(project, node);
    else if (e.key === "Delete") confirmDelete(project, node);
    else if (
      folder &&
      filter.trim() === "" &&
      e.key === (row.expanded ? "ArrowLeft" : "ArrowRight")
    )
      useWorkspaceStore.getState().toggleExpanded(project.id, node.id);
    else return;
    e.preventDefault();
  };

  const w = view.window;
  const drawn: ReactNode[] = [];
  for (let i = w.first; i < w.end; i++) {
    const r = rows[i] as TreeRow<Project>;
    drawn.push(
      r.kind === "project" ? (
        <ProjectRow
          key={r.key}
          project={r.project}
          expanded={r.expanded}
          index={i}
          dropTarget={
            drag?.active === true &&
            drag.target?.project === r.project.id &&
            drag.target.folder === null
          }
        />
      ) : (
        <NodeRow
          key={`${r.project.id}/${r.key}`}
          node={r.node}
          projectId={r.project.id}
          parent={r.parent}
          index={i}
          depth={r.depth}
          expanded={r.expanded}
          selected={selected?.project === r.project.id && selected.id === r.node.id}
          connected={connected.has(r.node.id)}
          lang={lang}
        />
      ),
    );
  }

  return (
    <div
      className="connections-sidebar"
      id="connections-sidebar"
      onClickCapture={(e) => justDragged.current && e.stopPropagation()}
    >
      <div className="side-header">
        <span>{translateUi("CONEXÕES")}</span>
        <span className="spacer" />
        <ToolbarButtons buttons={headerButtons()} />
      </div>
      <div className="tree-filter">
        <input
          type="search"
          id="tree-filter"
          value={filter}
          placeholder={translateUi("Filtrar por nome, host, usuário ou tipo")}
          onChange={(e) => setFilter(e.target.value)}
        />
        <ToolbarButtons
          buttons={[
            {
              key: "clear",
              title: translateUi("Limpar"),
              label: translateUi("Limpar"),
              content: <X size={14} />,
              onClick: () => setFilter(""),
              hidden: !filter,
            },
          ]}
        />
      </div>
      <div
        ref={treeRef}
        className="tree"
        tabIndex={0}
        onKeyDown={onKey}
        onScroll={(e) => view.onScroll(e.currentTarget.scrollTop)}
        role="tree"
        data-rows={rows.length}
      >
        {workspace.projects.length === 0 && (
          <div className="tree-empty">
            <p className="muted">{translateUi("Nenhum projeto ainda.")}</p>
            <button type="button" onClick={() => ui().openDialog({ type: "project" })}>
              {translateUi("Criar projeto")}
            </button>
          </div>
        )}
        <div
          className="tree-rows"
          style={{ height: w.total }}
          onPointerDown={(e) => {
            const r = rowAt(e.target);
            if (r) startDrag(e, r.project, r.node);
          }}
          onClick={(e) => {
            const r = rowAt(e.target);
            if (!r) return;
            select(r.project.id, r.node.id);
            if (isFolder(r.node))
              useWorkspaceStore.getState().toggleExpanded(r.project.id, r.node.id);
          }}
          onDoubleClick={(e) => {
            const r = rowAt(e.target);
            if (r && !isFolder(r.node)) requestOpenConnection(r.node.id);
          }}
          onContextMenu={(e) => {
            const r = rowAt(e.target);
            if (!r) return;
            e.preventDefault();
            select(r.project.id, r.node.id);
            ui().openMenu(
              e.clientX,
              e.clientY,
              isFolder(r.node) ? folderMenu(r.project, r.node) : connectionMenu(r.project, r.node),
            );
          }}
        >
          {drawn}
        </div>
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

/** The header's buttons: a new project, and one imported from a file. */
function headerButtons(): ToolbarButton[] {
  const button = (key: string, title: string, content: ReactNode, onClick: () => void) => ({
    key,
    title: translateUi(title),
    label: translateUi(title),
    content,
    onClick,
  });
  return [
    {
      ...button("new-project", "Novo projeto", <Plus size={16} />, () =>
        ui().openDialog({ type: "project" }),
      ),
      id: "new-project",
    },
    {
      ...button("import", "Importar projeto", <Download size={16} />, () =>
        ui().openDialog({ type: "import" }),
      ),
      data: { action: "import" },
    },
  ];
}
