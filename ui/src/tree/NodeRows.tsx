// The rows of a project's folders and connections, nested as the tree holds them.
import type { PointerEvent as ReactPointerEvent, MouseEvent as ReactMouseEvent } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import { protocolInfo } from "../connections/catalogue";
import { connectionSummary } from "../connections/summary";
import type { TreeNode } from "../connections/types";
import { NodeIcon } from "../components/icons";
import { translateUi } from "../i18n/translate";
import { ui } from "../shell/uiStore";
import { isFolder } from "../workspace/tree";
import { type Project, useWorkspaceStore } from "../workspace/workspaceStore";
import { connectionMenu, folderMenu, requestOpenConnection } from "./treeMenus";

export function NodeRows(props: {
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
