// The saved queries of a database tab: the connection's own and the project's shared ones
// that apply to it, how each is labelled, and the record a new one is saved as.
import type { ConnectionCommand, ConnectionNode, TreeNode } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { commandApplies } from "../../workspace/tree";

export interface SavedQueryGroups {
  own: ConnectionCommand[];
  shared: ConnectionCommand[];
}

const hasText = (c: ConnectionCommand | undefined): c is ConnectionCommand =>
  !!c && typeof c.command === "string" && c.command.trim() !== "";

/** The connection's own queries, and the project's queries whose scope takes it in. */
export function savedQueries(
  node: ConnectionNode | undefined,
  project: { nodes?: unknown; commands?: unknown } | undefined,
): SavedQueryGroups {
  if (!node) return { own: [], shared: [] };
  const own = (node.commands ?? []).filter(hasText);
  const projectCommands = Array.isArray(project?.commands)
    ? (project.commands as ConnectionCommand[])
    : [];
  const nodes = (Array.isArray(project?.nodes) ? project.nodes : []) as TreeNode[];
  const shared = projectCommands.filter(
    (c) => hasText(c) && c.kind === "query" && commandApplies(c, nodes, node),
  );
  return { own, shared };
}

const kLabelChars = 32;

/** The name, else the text's first line (cut to 31 characters and "…" past 32). */
export function savedQueryLabel(c: ConnectionCommand): string {
  const name = (c.name ?? "").trim();
  if (name !== "") return name;
  const line = Array.from((c.command.split(/\r?\n/)[0] ?? "").trim());
  return line.length > kLabelChars ? `${line.slice(0, kLabelChars - 1).join("")}…` : line.join("");
}

export function savedQueryTooltip(c: ConnectionCommand): string {
  const hint = c.run
    ? translateUi("Clique para executar.")
    : translateUi("Clique para colocar no editor.");
  return `${c.command}\n\n${hint}`;
}

/** The text a click puts into the editor: line feeds only, no trailing ones. */
export const savedQueryText = (c: ConnectionCommand) =>
  c.command.replace(/\r\n?/g, "\n").replace(/\n+$/, "");

/** The record saved from the editor: its trimmed text, else the last run's; null if none. */
export function newSavedQuery(
  id: string,
  name: string,
  editorText: string,
  lastSql: string | undefined,
): ConnectionCommand | null {
  const command = editorText.trim() || (lastSql ?? "").trim();
  const n = name.trim();
  if (n === "" || command === "") return null;
  return { id, name: n, command, run: false };
}
