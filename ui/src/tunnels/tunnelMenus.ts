// The menus of the tunnel manager's rows and the folder choices they offer.
import type { Tunnel, TunnelFolder } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { type MenuItem, ui } from "../shell/uiStore";
import { useTabStore } from "../tabs/tabStore";
import { canMoveTunnelFolder, tunnelFolderPath } from "../workspace/tunnelFolders";
import { type Project, useWorkspaceStore } from "../workspace/workspaceStore";

/** Whether this build can start and stop tunnels. */
export interface StartStop {
  start: boolean;
  stop: boolean;
}

export const running = (status?: string) =>
  status === "active" || status === "starting" || status === "reconnecting";

export function newFolderPrompt(project: Project, parent: string | null) {
  void ui()
    .prompt({
      title: translateUi("Nova pasta de túneis"),
      message: parent ? translateUi("Nome da subpasta") : translateUi("Nome da pasta"),
    })
    .then((a) => {
      if (a && a.value.trim())
        useWorkspaceStore.getState().addTunnelFolder(project.id, parent, a.value);
    });
}

function moveTargets(
  project: Project,
  current: string | null,
  onPick: (f: string | null) => void,
  exclude?: string,
): MenuItem[] {
  const folders = project.tunnelFolders as TunnelFolder[];
  const items: MenuItem[] = [
    {
      label: translateUi("Mover para: {destino}", { destino: translateUi("Raiz do projeto") }),
      disabled: current === null,
      action: () => onPick(null),
    },
  ];
  for (const f of folders) {
    if (exclude && !canMoveTunnelFolder(folders, exclude, f.id)) continue;
    items.push({
      label: translateUi("Mover para: {destino}", { destino: tunnelFolderPath(folders, f.id) }),
      disabled: current === f.id,
      action: () => onPick(f.id),
    });
  }
  return items;
}

export function tunnelMenu(project: Project, t: Tunnel, can: StartStop): MenuItem[] {
  const ws = useWorkspaceStore.getState();
  const tabs = useTabStore.getState();
  return [
    running(tabs.tunnels[t.id]?.status)
      ? {
          label: translateUi("Parar"),
          disabled: !can.stop,
          action: () => void tabs.stopTunnel(t.id),
        }
      : {
          label: translateUi("Iniciar"),
          disabled: !can.start,
          action: () => void tabs.startTunnel(project.id, t.id),
        },
    {
      label: translateUi("Editar…"),
      action: () =>
        ui().openDialog({ type: "tunnel", props: { projectId: project.id, tunnelId: t.id } }),
    },
    { label: translateUi("Duplicar"), action: () => ws.duplicateTunnel(project.id, t.id) },
    { separator: true },
    ...moveTargets(project, t.folderId ?? null, (f) => ws.setTunnelFolder(project.id, t.id, f)),
    { separator: true },
    {
      label: translateUi("Excluir"),
      danger: true,
      action: () =>
        void ui()
          .confirm({
            title: translateUi("Excluir túnel"),
            message: translateUi("Excluir o túnel {nome}?", { nome: `"${t.name}"` }),
            confirmLabel: translateUi("Excluir"),
            danger: true,
          })
          .then(async (ok) => {
            if (!ok) return;
            if (running(useTabStore.getState().tunnels[t.id]?.status)) await tabs.stopTunnel(t.id);
            ws.removeTunnel(project.id, t.id);
          }),
    },
  ];
}

export function folderMenu(project: Project, f: TunnelFolder): MenuItem[] {
  const ws = useWorkspaceStore.getState();
  return [
    {
      label: translateUi("Novo túnel nesta pasta…"),
      action: () =>
        ui().openDialog({ type: "tunnel", props: { projectId: project.id, folderId: f.id } }),
    },
    { label: translateUi("Nova subpasta…"), action: () => newFolderPrompt(project, f.id) },
    { separator: true },
    ...moveTargets(
      project,
      f.parentId ?? null,
      (p) => ws.moveTunnelFolder(project.id, f.id, p),
      f.id,
    ),
    { separator: true },
    {
      label: translateUi("Renomear…"),
      action: () =>
        void ui()
          .prompt({
            title: translateUi("Renomear pasta"),
            message: translateUi("Novo nome"),
            initial: f.name,
          })
          .then((a) => a && ws.renameTunnelFolder(project.id, f.id, a.value)),
    },
    { separator: true },
    {
      label: translateUi("Excluir pasta"),
      danger: true,
      action: () =>
        void ui()
          .confirm({
            title: translateUi("Excluir pasta"),
            message: translateUi(
              "Excluir a pasta {nome}? Os túneis e subpastas sobem para a pasta de cima.",
              { nome: `"${f.name}"` },
            ),
            confirmLabel: translateUi("Excluir"),
            danger: true,
          })
          .then((ok) => ok && ws.removeTunnelFolder(project.id, f.id)),
    },
  ];
}
