// The tunnel manager tab: every project's tunnels in their folders, with status and actions.
import {
  ChevronDown,
  ChevronRight,
  Folder,
  FolderOpen,
  FolderPlus,
  MoreHorizontal,
  Plus,
} from "lucide-react";
import type { MouseEvent as ReactMouseEvent } from "react";
import type { Tunnel, TunnelFolder } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { locale } from "../i18n/language";
import { useCommandsAvailable } from "../ipc/availableStore";
import { type MenuItem, ui } from "../shell/uiStore";
import { type Project, useWorkspaceStore } from "../workspace/workspaceStore";
import { useTabStore } from "../tabs/tabStore";
import { folderMenu, newFolderPrompt } from "./tunnelMenus";
import { TunnelRow } from "./TunnelRow";
import { useTunnelDrag } from "./useTunnelDrag";

export function TunnelManager() {
  const workspace = useWorkspaceStore((s) => s.workspace);
  const states = useTabStore((s) => s.tunnels);
  const lang = useLanguageStore((s) => s.lang);
  const canStart = useCommandsAvailable("tunnel_start");
  const canStop = useCommandsAvailable("tunnel_stop");
  const [drag, setDrag] = useTunnelDrag();
  const can = { start: canStart, stop: canStop };
  const ws = useWorkspaceStore.getState();

  if (!workspace) return null;
  const collator = new Intl.Collator(locale(lang), { numeric: true, sensitivity: "base" });
  const listed = workspace.projects.filter(
    (p) => p.tunnels.length > 0 || p.tunnelFolders.length > 0,
  );

  const menu = (e: ReactMouseEvent, items: MenuItem[]) => {
    e.preventDefault();
    e.stopPropagation();
    ui().openMenu(e.clientX, e.clientY, items);
  };

  const level = (project: Project, parent: string | null, depth: number): React.ReactNode => {
    const folders = (project.tunnelFolders as TunnelFolder[])
      .filter((f) => (f.parentId ?? null) === parent)
      .sort((a, b) => collator.compare(a.name, b.name));
    const tunnels = (project.tunnels as Tunnel[]).filter((t) => (t.folderId ?? null) === parent);
    return (
      <>
        {folders.map((f) => {
          const open = f.expanded !== false;
          return (
            <div key={f.id}>
              <div
                className="tunnel-folder-row"
                style={{ paddingLeft: 6 + 14 * depth }}
                data-tunnel-target="1"
                data-project={project.id}
                data-folder={f.id}
                onPointerDown={(e) =>
                  e.button === 0 &&
                  setDrag({
                    project: project.id,
                    kind: "folder",
                    id: f.id,
                    name: f.name,
                    x: e.clientX,
                    y: e.clientY,
                    active: false,
                  })
                }
                onClick={() => ws.toggleTunnelFolder(project.id, f.id)}
                onContextMenu={(e) => menu(e, folderMenu(project, f))}
              >
                {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                {open ? (
                  <FolderOpen size={16} color="#dcb67a" />
                ) : (
                  <Folder size={16} color="#dcb67a" />
                )}
                <span className="tree-name">{f.name}</span>
                <button
                  type="button"
                  className="icon-button"
                  title={translateUi("Novo túnel nesta pasta")}
                  onClick={(e) => {
                    e.stopPropagation();
                    ui().openDialog({
                      type: "tunnel",
                      props: { projectId: project.id, folderId: f.id },
                    });
                  }}
                >
                  <Plus size={14} />
                </button>
                <button
                  type="button"
                  className="icon-button"
                  title={translateUi("Opções da pasta")}
                  onClick={(e) => menu(e, folderMenu(project, f))}
                >
                  <MoreHorizontal size={14} />
                </button>
              </div>
              {open && level(project, f.id, depth + 1)}
            </div>
          );
        })}
        {tunnels.map((t, i) => (
          <TunnelRow
            key={t.id}
            workspace={workspace}
            project={project}
            tunnel={t}
            parent={parent}
            depth={depth}
            first={i === 0}
            last={i === tunnels.length - 1}
            state={states[t.id]}
            can={can}
            onDrag={setDrag}
            onMenu={menu}
          />
        ))}
      </>
    );
  };

  return (
    <div className="tunnel-manager" id="tunnel-manager">
      <div className="row manager-head">
        <h2>{translateUi("Gerenciador de túneis")}</h2>
        <span className="spacer" />
        <button
          type="button"
          className="primary"
          disabled={workspace.projects.length === 0}
          onClick={() => ui().openDialog({ type: "tunnel", props: {} })}
        >
          {translateUi("Novo túnel")}
        </button>
      </div>
      {listed.length === 0 && (
        <div className="muted">
          <p>{translateUi("Nenhum túnel cadastrado.")}</p>
          <p>
            {translateUi(
              'Crie túneis aqui ou na aba "Túneis" de uma conexão. Marque "iniciar com a conexão" para que subam automaticamente quando o terminal daquela conexão for aberto. Use pastas para organizar.',
            )}
          </p>
        </div>
      )}
      {listed.map((p) => (
        <section
          key={p.id}
          className="tunnel-section"
          data-tunnel-target="1"
          data-project={p.id}
          data-folder=""
        >
          <div
            className="row section-head"
            title={translateUi("Solte aqui para mover para a raiz do projeto")}
            data-tunnel-target="1"
            data-project={p.id}
            data-folder=""
          >
            <strong>{p.name}</strong>
            <span className="spacer" />
            <button
              type="button"
              className="icon-button"
              title={translateUi("Nova pasta")}
              onClick={() => newFolderPrompt(p, null)}
            >
              <FolderPlus size={14} />
            </button>
            <button
              type="button"
              className="icon-button"
              title={translateUi("Novo túnel")}
              onClick={() => ui().openDialog({ type: "tunnel", props: { projectId: p.id } })}
            >
              <Plus size={14} />
            </button>
          </div>
          {level(p, null, 0)}
        </section>
      ))}
      {drag?.active && (
        <div className="drag-ghost" style={{ left: drag.x + 14, top: drag.y + 10 }}>
          {drag.name}
        </div>
      )}
    </div>
  );
}
