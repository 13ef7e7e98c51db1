// Dragging a tunnel or a folder of the tunnel manager onto another place of its project.
import { useEffect, useRef, useState } from "react";
import { translateUi } from "../i18n/translate";
import { toast } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";

export type Dragged = { project: string; kind: "tunnel" | "folder"; id: string; name: string };
export type Drag = Dragged & { x: number; y: number; active: boolean };
type Target = { project: string; folder: string | null; before: string | null };

/** The drag under way, and its setter for a row's pointer-down. */
export function useTunnelDrag() {
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef(drag);
  dragRef.current = drag;
  const ws = useWorkspaceStore.getState();

  useEffect(() => {
    if (!drag) return;
    const targetAt = (x: number, y: number): Target | null => {
      const el = document.elementFromPoint(x, y) as HTMLElement | null;
      const row = el?.closest<HTMLElement>("[data-tunnel-target]");
      if (!row) return null;
      return {
        project: row.dataset.project as string,
        folder: row.dataset.folder || null,
        before: row.dataset.before || null,
      };
    };
    const move = (e: PointerEvent) => {
      const d = dragRef.current;
      if (d && !d.active && Math.hypot(e.clientX - d.x, e.clientY - d.y) >= 5)
        setDrag({ ...d, active: true });
    };
    const up = (e: PointerEvent) => {
      const d = dragRef.current;
      setDrag(null);
      if (!d?.active) return;
      const t = targetAt(e.clientX, e.clientY);
      if (!t) return;
      if (t.project !== d.project) {
        toast(
          "info",
          translateUi(
            "Túneis só podem ser movidos dentro do mesmo projeto (a conexão SSH deles é deste projeto).",
          ),
        );
        return;
      }
      if (d.kind === "folder") ws.moveTunnelFolder(d.project, d.id, t.folder);
      else ws.dropTunnel(d.project, d.id, t.folder, t.before);
    };
    const key = (e: KeyboardEvent) => e.key === "Escape" && setDrag(null);
    const blur = () => setDrag(null);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("keydown", key);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("keydown", key);
      window.removeEventListener("blur", blur);
    };
  }, [drag !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  return [drag, setDrag] as const;
}
