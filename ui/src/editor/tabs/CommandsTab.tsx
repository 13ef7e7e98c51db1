// The commands tab (queries for databases): the connection's own, and the project's that
// apply to it.
import { kindOf } from "../../connections/kinds";
import type { ConnectionCommand, TreeNode } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { ui } from "../../shell/uiStore";
import { CommandsEditor } from "../../tree/CommandsEditor";
import { commandApplies, scopeSummary } from "../../workspace/tree";
import type { EditorTabProps } from "../draft";

export function CommandsTab({ draft }: EditorTabProps) {
  const { node, project, setPart } = draft;
  const isDb = kindOf(node)?.commands === "query";
  const shared = ((project.commands ?? []) as ConnectionCommand[]).filter(
    (c) =>
      (c.kind ?? "command") === (isDb ? "query" : "command") &&
      commandApplies(c, project.nodes as TreeNode[], node),
  );
  return (
    <>
      <p className="hint">
        {isDb
          ? translateUi(
              "Consultas SQL salvas só desta conexão: aparecem na aba do banco, em Consultas, e um clique as coloca no editor. As compartilhadas do projeto (por tipo de banco, pasta ou conexões) aparecem junto.",
            )
          : translateUi(
              "Botões no painel Comandos, ao lado do terminal desta conexão: um clique envia o comando. Os comandos do projeto aparecem junto. Com o MultiExec ligado, vai para todos os terminais visíveis.",
            )}
      </p>
      <CommandsEditor
        items={(node.commands ?? []).map((c) => ({ ...c, kind: isDb ? "query" : "command" }))}
        kind={isDb ? "query" : "command"}
        onChange={(items) =>
          setPart(
            "commands",
            items.map(({ kind: _k, scope: _s, ...rest }) => rest),
          )
        }
      />
      {shared.length > 0 && (
        <ul className="shared-list">
          {shared.map((c) => (
            <li key={c.id}>
              {c.name || c.command.split("\n")[0]}{" "}
              <span className="muted">
                {scopeSummary(
                  c,
                  isDb ? "query" : "command",
                  project.nodes as TreeNode[],
                  translateUi,
                )}
              </span>
            </li>
          ))}
        </ul>
      )}
      <button
        type="button"
        onClick={() =>
          ui().openDialog(
            {
              type: "project",
              props: { projectId: project.id, tab: isDb ? "queries" : "commands" },
            },
            true,
          )
        }
      >
        {translateUi("Gerenciar compartilhados…")}
      </button>
    </>
  );
}
