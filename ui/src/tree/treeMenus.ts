// The tree's context menus and what their entries do: opening, editing, deleting, tools.
import { translateUi } from "../i18n/translate";
import type { ConnectionNode, FolderNode, TreeNode } from "../connections/types";
import { createDesktopShortcut } from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { shellAction } from "../shell/actions";
import { tabContent } from "../shell/tabContent";
import { type MenuItem, toast, ui } from "../shell/uiStore";
import { unavailableUnless } from "../shell/unavailable";
import { useTabStore } from "../tabs/tabStore";
import { connectionsIn, isFolder } from "../workspace/tree";
import { type Project, useWorkspaceStore } from "../workspace/workspaceStore";
import { hostOf, portList } from "./connectionHost";
import { duplicateAndTell } from "./duplicate";

// The start-up wiring provides it: a request waits for the workspace and the unlocked vault.
export const requestOpenConnection = (id: string) =>
  void shellAction<[string]>("openConnection")?.(id);

export function confirmDelete(project: Project, node: TreeNode) {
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

export const openEditor = (project: Project, connection: ConnectionNode, tab?: string) =>
  ui().openDialog({
    type: "connection",
    props: { projectId: project.id, connectionId: connection.id, ...(tab ? { tab } : {}) },
  });
export const openFolderDialog = (
  project: Project,
  folder: FolderNode | null,
  parentId: string | null,
) =>
  ui().openDialog({
    type: "folder",
    props: { projectId: project.id, folderId: folder?.id, parentId },
  });

export function projectMenu(project: Project): MenuItem[] {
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

export function folderMenu(project: Project, folder: FolderNode): MenuItem[] {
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

export function connectionMenu(project: Project, c: ConnectionNode): MenuItem[] {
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
