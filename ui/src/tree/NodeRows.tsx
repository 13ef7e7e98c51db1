// One drawn row of a folder or a connection. Rows are drawn again only when what they show
// changes; their events are handled once by the list around them (ConnectionsSidebar).
import { ChevronDown, ChevronRight } from "lucide-react";
import { memo, type ReactElement } from "react";
import { protocolInfo } from "../connections/catalogue";
import { connectionSummary } from "../connections/summary";
import type { TreeNode } from "../connections/types";
import { NodeIcon } from "../components/icons";
import type { Lang } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { isFolder } from "../workspace/tree";

/** The rows' height: the list places its rows by it (connections.css). */
export const kTreeRowHeight = 24;

// A node's tooltip, made once per node and language: nodes are never changed in place.
const titles = new Map<Lang, WeakMap<TreeNode, string>>();
export function nodeTitle(n: TreeNode, lang: Lang): string {
  let byNode = titles.get(lang);
  if (!byNode) titles.set(lang, (byNode = new WeakMap()));
  let t = byNode.get(n);
  if (t === undefined) {
    t = isFolder(n)
      ? String(n.name)
      : `${translateUi(protocolInfo(n.protocol ?? "ssh").label)} · ${connectionSummary(n)}${n.notes ? `\n${n.notes}` : ""}`;
    byNode.set(n, t);
  }
  return t;
}

// The drawn icons shared by every row showing the same one.
const icons = new Map<string, ReactElement>();
function iconOf(n: TreeNode, expanded: boolean): ReactElement {
  const fallback = isFolder(n)
    ? expanded
      ? "folder-open"
      : "folder"
    : protocolInfo(n.protocol ?? "ssh").icon;
  if (n.iconImage) return <NodeIcon image={n.iconImage} fallback={fallback} />;
  const key = `${n.icon ?? ""}|${n.color ?? ""}|${fallback}`;
  let icon = icons.get(key);
  if (!icon) {
    icon = <NodeIcon icon={n.icon} color={n.color} fallback={fallback} />;
    icons.set(key, icon);
  }
  return icon;
}
const kOpenArrow = <ChevronDown size={14} />;
const kClosedArrow = <ChevronRight size={14} />;

export const NodeRow = memo(function NodeRow(props: {
  node: TreeNode;
  projectId: string;
  parent: string | null;
  index: number;
  depth: number;
  expanded: boolean;
  selected: boolean;
  connected: boolean;
  lang: Lang;
}) {
  const n = props.node;
  const folder = isFolder(n);
  return (
    <div
      className={`tree-row${props.selected ? " selected" : ""}`}
      role="treeitem"
      aria-selected={props.selected}
      style={{ top: props.index * kTreeRowHeight, paddingLeft: 12 * props.depth + 6 }}
      title={nodeTitle(n, props.lang)}
      data-index={props.index}
      data-node-id={n.id}
      data-project-id={props.projectId}
      data-parent-folder={props.parent ?? undefined}
      data-kind={n.kind}
    >
      <span className="tree-arrow">
        {folder ? (props.expanded ? kOpenArrow : kClosedArrow) : null}
      </span>
      {iconOf(n, props.expanded)}
      <span className="tree-name" title={n.name}>
        {n.name}
      </span>
      {!folder && props.connected && (
        <span className="status-dot connected" title={translateUi("Conectado")} />
      )}
    </div>
  );
});
