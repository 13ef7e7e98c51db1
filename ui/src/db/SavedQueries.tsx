// The "Consultas" segment of the side panel: the connection's saved queries and the
// project's shared ones; a click puts one into the editor (and runs it when it is marked so).
import { Pencil, Save } from "lucide-react";
import { newId } from "../connections/newId";
import type { ConnectionCommand, TreeNode } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { toast, ui } from "../shell/uiStore";
import { findNode } from "../workspace/tree";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import {
  newSavedQuery,
  savedQueries,
  savedQueryLabel,
  savedQueryText,
  savedQueryTooltip,
} from "./model/savedQueries";
import type { DbSession } from "./session";
import { useSessionValue } from "./useSessionValue";

function QueryList({
  items,
  onPick,
}: {
  items: ConnectionCommand[];
  onPick: (c: ConnectionCommand) => void;
}) {
  return (
    <>
      {items.map((c) => (
        <button
          key={c.id}
          type="button"
          className="db-saved-query"
          data-testid="db-saved-query"
          title={savedQueryTooltip(c)}
          onClick={() => onPick(c)}
        >
          {savedQueryLabel(c)}
        </button>
      ))}
    </>
  );
}

export function SavedQueries({ session }: { session: DbSession }) {
  const workspace = useWorkspaceStore((s) => s.workspace);
  const tab = session.tab();
  const node = session.node();
  const adhoc = !!tab?.adhoc;
  const project = adhoc
    ? undefined
    : workspace?.projects.find(
        (p) => node && findNode(p.nodes as TreeNode[], node.id) !== undefined,
      );
  const { own, shared } = savedQueries(node, project);
  const hasText = useSessionValue(session, (x) => {
    const active = x.activeTab();
    return active.sql.trim() !== "" || !!active.lastSql;
  });
  const canSave = !adhoc && !!project && hasText;

  const pick = (c: ConnectionCommand) => {
    const text = savedQueryText(c);
    session.setSql(text);
    if (c.run) void session.run(text);
  };
  const save = async () => {
    if (!node || !project) return;
    const answer = await ui().prompt({
      title: translateUi("Salvar consulta"),
      message: translateUi("Nome da consulta"),
    });
    const active = session.activeTab();
    const query = answer ? newSavedQuery(newId(), answer.value, active.sql, active.lastSql) : null;
    if (!query) return;
    const commands = [...(node.commands ?? []), query];
    if (!useWorkspaceStore.getState().updateNode(project.id, node.id, { commands })) return;
    session.schema.setSegment("queries");
    toast("success", translateUi('Consulta "{nome}" salva.', { nome: query.name }));
  };

  return (
    <div className="db-saved" data-testid="db-saved">
      <div className="db-side-head">
        <button
          type="button"
          data-testid="db-save-query"
          disabled={!canSave}
          title={translateUi("Guarda o texto do editor nas consultas desta conexão")}
          onClick={() => void save()}
        >
          <Save size={13} /> {translateUi("Salvar a do editor")}
        </button>
        <button
          type="button"
          className="icon-button"
          data-testid="db-edit-queries"
          disabled={adhoc || !project || !node}
          title={translateUi("Editar consultas")}
          onClick={() =>
            project &&
            node &&
            ui().openDialog({
              type: "connection",
              props: { projectId: project.id, connectionId: node.id, tab: "commands" },
            })
          }
        >
          <Pencil size={13} />
        </button>
      </div>
      {own.length === 0 && shared.length === 0 ? (
        <p className="muted db-tree-empty">
          {translateUi('Nenhuma consulta salva. Escreva uma no editor e use "Salvar a do editor".')}
        </p>
      ) : (
        <div className="db-tree">
          {own.length > 0 && (
            <>
              <div className="db-tree-schema muted">{translateUi("Desta conexão")}</div>
              <QueryList items={own} onPick={pick} />
            </>
          )}
          {shared.length > 0 && (
            <>
              <div className="db-tree-schema muted">{translateUi("Do projeto")}</div>
              <QueryList items={shared} onPick={pick} />
            </>
          )}
        </div>
      )}
    </div>
  );
}
