// The side bar's connection tree: the header, the filter, the projects with their rows, the
// keys on the selected row, and the section for this computer's shells. The rows, menus,
// dragging and that section are each in their own file.
import { Download, Plus, X } from "lucide-react";
import { type KeyboardEvent as ReactKeyboardEvent, type ReactNode, useMemo, useState } from "react";
import type { ConnectionNode, TreeNode } from "../connections/types";
import { type ToolbarButton, ToolbarButtons } from "../components/ToolbarButtons";
import { useLanguageStore } from "../i18n/languageStore";
import { translateUi } from "../i18n/translate";
import { ui } from "../shell/uiStore";
import { useTabStore } from "../tabs/tabStore";
import { filterTree, isFolder, searchText } from "../workspace/tree";
import { sortTree } from "../workspace/treeOrder";
import { type Project, useWorkspaceStore } from "../workspace/workspaceStore";
import { NodeRows } from "./NodeRows";
import { ProjectRow } from "./ProjectRow";
import { LocalSection } from "./ThisComputer";
import { confirmDelete, openEditor, openFolderDialog, requestOpenConnection } from "./treeMenus";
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
  const [filter, setFilter] = useState("");
  const [selected, setSelected] = useState<{ project: string; id: string } | null>(null);
  const manual = workspace?.settings.tree.manualOrder === true;
  const { drag, startDrag, justDragged } = useTreeDrag(manual);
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

  if (!workspace) return null;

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
              <ProjectRow project={project} expanded={expanded} />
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
