// A project's row in the tree: its name and look, its menu, and the actions drawn over the
// name's end while the row is pointed at.
import { ChevronDown, ChevronRight, FolderPlus, MoreHorizontal, Plus } from "lucide-react";
import { memo, type MouseEvent, type ReactNode } from "react";
import { NodeIcon } from "../components/icons";
import { type ToolbarButton, ToolbarButtons } from "../components/ToolbarButtons";
import { translateUi } from "../i18n/translate";
import { ui } from "../shell/uiStore";
import { type Project, useWorkspaceStore } from "../workspace/workspaceStore";
import { kTreeRowHeight } from "./NodeRows";
import { openFolderDialog, projectMenu } from "./treeMenus";

/** A button of the row that does not also toggle the row. */
function action(
  title: string,
  content: ReactNode,
  run: (e: MouseEvent<HTMLButtonElement>) => void,
  dataAction?: string,
): ToolbarButton {
  return {
    key: dataAction ?? title,
    title: translateUi(title),
    label: translateUi(title),
    content,
    ...(dataAction ? { data: { action: dataAction } } : {}),
    onClick: (e) => {
      e.stopPropagation();
      run(e);
    },
  };
}

export const ProjectRow = memo(function ProjectRow({
  project,
  expanded,
  index,
  dropTarget,
}: {
  project: Project;
  expanded: boolean;
  /** Its place in the tree's list of rows. */
  index: number;
  /** Whether a drag under way would drop at the project's root. */
  dropTarget: boolean;
}) {
  const buttons = [
    action(
      "Nova conexão",
      <Plus size={14} />,
      () =>
        ui().openDialog({ type: "connection", props: { projectId: project.id, parentId: null } }),
      "new-connection",
    ),
    action(
      "Nova pasta",
      <FolderPlus size={14} />,
      () => openFolderDialog(project, null, null),
      "new-folder",
    ),
    action("Mais ações", <MoreHorizontal size={14} />, (e) =>
      ui().openMenu(e.clientX, e.clientY, projectMenu(project)),
    ),
  ];
  return (
    <div
      className={`tree-project${dropTarget ? " drop-target" : ""}`}
      title={translateUi("Solte aqui para mover para a raiz do projeto")}
      style={{ top: index * kTreeRowHeight }}
      data-index={index}
      data-project-row={project.id}
      data-project-block={project.id}
      onClick={() => useWorkspaceStore.getState().toggleExpanded(project.id, null)}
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
      {/* Drawn over the name's end while the row is pointed at: the name keeps the row's
          whole width otherwise. */}
      <span className="tree-project-actions">
        <ToolbarButtons buttons={buttons} />
      </span>
    </div>
  );
});
