// Dragging a folder or a connection onto another place of the tree, of its own project or
// another's. With manual order a drop before a row places it there; else it goes into the
// folder (or project) under the pointer.
import { type PointerEvent as ReactPointerEvent, useEffect, useRef, useState } from "react";
import type { TreeNode } from "../connections/types";
import { isFolder } from "../workspace/tree";
import { type Project, useWorkspaceStore } from "../workspace/workspaceStore";

export interface DropTarget {
  project: string;
  folder: string | null;
  before: string | null;
}
export interface DragState {
  project: string;
  node: TreeNode;
  x: number;
  y: number;
  active: boolean;
  target: DropTarget | null;
}

/** Where a pointer at (x, y) would drop, from the row under it. */
function targetAt(x: number, y: number, manual: boolean): DropTarget | null {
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

/** The drag under way, the pointer-down that may start one, and whether one just ended. */
export function useTreeDrag(manual: boolean) {
  const [drag, setDrag] = useState<DragState | null>(null);
  const dragRef = useRef<DragState | null>(null);
  dragRef.current = drag;
  const justDragged = useRef(false);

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
        target: targetAt(e.clientX, e.clientY, manual),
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
    const listeners: Array<[EventTarget, string, (e: never) => void]> = [
      [document, "selectstart", noSelect],
      [document, "dragstart", noSelect],
      [window, "pointermove", move],
      [window, "pointerup", up],
      [window, "keydown", cancel],
      [window, "blur", blur],
    ];
    for (const [target, name, run] of listeners)
      target.addEventListener(name, run as EventListener);
    return () => {
      for (const [target, name, run] of listeners)
        target.removeEventListener(name, run as EventListener);
      if (moved) window.getSelection()?.removeAllRanges();
    };
  }, [drag !== null, manual]); // eslint-disable-line react-hooks/exhaustive-deps

  const startDrag = (e: ReactPointerEvent, project: Project, node: TreeNode) => {
    if (e.button !== 0) return;
    setDrag({ project: project.id, node, x: e.clientX, y: e.clientY, active: false, target: null });
  };

  return { drag, startDrag, justDragged };
}
