// Creating and editing a tunnel of a project.
import { useState } from "react";
import { newTunnel, validateTunnel } from "../connections/tunnels";
import type { ConnectionNode, TreeNode, Tunnel } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { CancelAndConfirm } from "../components/DialogActions";
import { DialogFrame } from "../shell/DialogFrame";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { connectionsIn } from "../workspace/tree";
import { TunnelForm } from "./TunnelForm";

const sshConnections = (nodes: unknown[]): ConnectionNode[] =>
  connectionsIn(nodes as TreeNode[]).filter((c) => (c.protocol ?? "ssh") === "ssh");

export function TunnelDialog({ props, active, close }: DialogComponentProps) {
  const workspace = useWorkspaceStore((s) => s.workspace);
  const projects = workspace?.projects ?? [];
  const editingId = props.tunnelId as string | undefined;
  const [projectId, setProjectId] = useState<string>(
    (projects.some((p) => p.id === props.projectId)
      ? (props.projectId as string)
      : projects[0]?.id) ?? "",
  );
  const project = projects.find((p) => p.id === projectId);
  const existing = editingId
    ? (project?.tunnels as Tunnel[] | undefined)?.find((t) => t.id === editingId)
    : undefined;
  const [tunnel, setTunnel] = useState<Tunnel>(() =>
    existing
      ? structuredClone(existing)
      : { ...newTunnel(""), folderId: (props.folderId as string | null | undefined) ?? null },
  );
  const [error, setError] = useState<string | null>(null);
  const connections = project ? sshConnections(project.nodes) : [];
  const via = connections.find((c) => c.id === tunnel.sshConnectionId);

  const save = () => {
    const m = validateTunnel(tunnel);
    if (m) return setError(translateUi(m));
    if (!via || !project)
      return setError(translateUi("A conexão SSH deve pertencer ao projeto escolhido."));
    useWorkspaceStore.getState().upsertTunnel(project.id, tunnel);
    close();
  };
  return (
    <DialogFrame
      title={existing ? translateUi("Editar túnel") : translateUi("Novo túnel")}
      active={active}
      onClose={close}
      width={600}
      height={640}
      id="tunnel-dialog"
      onSubmit={save}
      footer={
        <CancelAndConfirm
          error={error}
          onCancel={close}
          confirm={{ id: "tunnel-save", onClick: save, children: translateUi("Salvar") }}
        />
      }
    >
      {!existing && (
        <div className="field">
          <span className="field-label">{translateUi("Projeto")}</span>
          <select
            value={projectId}
            onChange={(e) => {
              setProjectId(e.target.value);
              setTunnel((t) => ({ ...t, sshConnectionId: "" }));
            }}
          >
            {projects.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </div>
      )}
      {connections.length === 0 && (
        <p className="warning">
          {translateUi(
            "Este projeto não tem conexões SSH. Crie uma conexão antes de criar o túnel.",
          )}
        </p>
      )}
      <TunnelForm
        tunnel={tunnel}
        onChange={setTunnel}
        connections={connections}
        viaName={via?.name ?? ""}
      />
    </DialogFrame>
  );
}
