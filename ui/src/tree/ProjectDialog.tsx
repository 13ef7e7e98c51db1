// Creating and editing projects (with their shared commands) and folders.
import { useMemo, useState } from "react";
import { normalizeCommands } from "../connections/normalize";
import type { ConnectionCommand, FolderNode, TreeNode } from "../connections/types";
import { newId } from "../connections/newId";
import { translateUi } from "../i18n/translate";
import { CancelAndConfirm } from "../components/DialogActions";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { findNode } from "../workspace/tree";
import { CommandsEditor } from "./CommandsEditor";
import { type IconChoice, IconPicker } from "./IconPicker";

type Tab = "general" | "commands" | "queries";

export function ProjectDialog({ props, active, close }: DialogComponentProps) {
  const isFolderDialog = props.kind === "folder";
  const projectId = props.projectId as string | undefined;
  const ws = useWorkspaceStore.getState();
  const project = projectId ? ws.workspace?.projects.find((p) => p.id === projectId) : undefined;
  const folder =
    isFolderDialog && project && props.folderId
      ? (findNode(project.nodes as TreeNode[], props.folderId as string) as FolderNode | undefined)
      : undefined;
  const editing = isFolderDialog ? folder : project;
  const start = useMemo(
    () => ({
      name: (editing?.name as string | undefined) ?? "",
      icon: {
        icon: editing?.icon as string | undefined,
        color: editing?.color as string | undefined,
        iconImage: editing?.iconImage as string | undefined,
      } as IconChoice,
      commands: (isFolderDialog
        ? []
        : ((project?.commands as ConnectionCommand[] | undefined) ?? [])) as ConnectionCommand[],
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  const [name, setName] = useState(start.name);
  const [icon, setIcon] = useState<IconChoice>(start.icon);
  const [commands, setCommands] = useState<ConnectionCommand[]>(start.commands);
  const [tab, setTab] = useState<Tab>(
    props.tab === "commands" || props.tab === "queries" ? (props.tab as Tab) : "general",
  );
  const [error, setError] = useState<string | null>(null);
  const changed =
    name !== start.name ||
    JSON.stringify(icon) !== JSON.stringify(start.icon) ||
    JSON.stringify(commands) !== JSON.stringify(start.commands);
  const title = isFolderDialog
    ? folder
      ? translateUi("Editar pasta")
      : translateUi("Nova pasta")
    : project
      ? translateUi("Editar projeto")
      : translateUi("Novo projeto");

  const save = () => {
    const trimmed = name.trim();
    if (!trimmed) {
      setTab("general");
      setError(translateUi("Informe um nome."));
      return;
    }
    const look = {
      icon: icon.icon,
      color: icon.color,
      iconImage: icon.iconImage,
    };
    if (isFolderDialog) {
      if (!project) return close();
      if (folder) ws.updateNode(project.id, folder.id, { name: trimmed, ...look });
      else {
        const node: FolderNode = {
          kind: "folder",
          id: newId(),
          name: trimmed,
          expanded: true,
          children: [],
        };
        for (const [k, v] of Object.entries(look)) if (v !== undefined) node[k] = v;
        ws.addNode(project.id, (props.parentId as string | null | undefined) ?? null, node);
      }
    } else {
      const normalized = normalizeCommands(commands);
      if (project) ws.updateProject(project.id, { name: trimmed, ...look, commands: normalized });
      else {
        const id = ws.addProject(trimmed, look.icon, look.color, look.iconImage);
        if (id && normalized) ws.updateProject(id, { commands: normalized });
      }
    }
    close();
  };

  const tabs: Array<[Tab, string]> = [
    ["general", translateUi("Geral")],
    ["commands", translateUi("Comandos")],
    ["queries", translateUi("Consultas")],
  ];
  return (
    <DialogFrame
      title={title}
      active={active}
      onClose={close}
      width={620}
      id="project-dialog"
      onSubmit={save}
      canSubmit={changed}
      footer={
        <CancelAndConfirm
          error={error}
          onCancel={close}
          confirm={{
            id: "project-save",
            disabled: !changed,
            title: changed ? undefined : translateUi("Nada foi alterado"),
            onClick: save,
            children: translateUi("Salvar"),
          }}
        />
      }
    >
      {!isFolderDialog && (
        <div className="tab-row">
          {tabs.map(([id, label]) => (
            <button
              key={id}
              type="button"
              className={tab === id ? "active" : ""}
              onClick={() => setTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
      )}
      {tab === "general" && (
        <>
          <div className="field">
            <span className="field-label">{translateUi("Nome")}</span>
            <input
              type="text"
              id="project-name"
              autoFocus
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          <div className="field">
            <span className="field-label">{translateUi("Ícone e cor")}</span>
            <IconPicker
              value={icon}
              fallback={isFolderDialog ? "folder" : "briefcase"}
              onChange={setIcon}
            />
          </div>
        </>
      )}
      {tab !== "general" && (
        <>
          <p className="hint">
            {tab === "commands"
              ? translateUi(
                  'Comandos compartilhados: botões no painel Comandos dos terminais (SSH, WSL…). Em "Disponível para", nada marcado vale para todos os terminais do projeto; cada conexão também pode ter os seus.',
                )
              : translateUi(
                  'Consultas SQL compartilhadas: aparecem na aba Consultas das conexões de banco. Em "Disponível para", nada marcado vale para todas as conexões de banco do projeto.',
                )}
          </p>
          <CommandsEditor
            items={commands}
            kind={tab === "queries" ? "query" : "command"}
            onChange={setCommands}
            scopeNodes={(project?.nodes as TreeNode[] | undefined) ?? []}
          />
        </>
      )}
    </DialogFrame>
  );
}

export function FolderDialog(p: DialogComponentProps) {
  return <ProjectDialog {...p} props={{ ...p.props, kind: "folder" }} />;
}
