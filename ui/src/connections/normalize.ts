// The clean-up a connection gets before it is saved.
import { kConnectionParts } from "./parts";
import type { ConnectionCommand, ConnectionNode, PartKey } from "./types";

type Obj = Record<string, unknown>;

export { cleanActionCode, normalizeWebActions } from "./parts";

const commandBody = (text: string) => text.replace(/\r\n?/g, "\n").replace(/\n+$/, "");

/** Commands with a text, names trimmed; a scope keeps only its non-empty lists. */
export function normalizeCommands(
  commands: readonly ConnectionCommand[] | undefined,
): ConnectionCommand[] | undefined {
  if (!commands) return undefined;
  const kept: ConnectionCommand[] = [];
  for (const c of commands) {
    if (commandBody(c.command ?? "").trim() === "") continue;
    const out: ConnectionCommand = { ...c, name: (c.name ?? "").trim() };
    if (c.scope) {
      const scope: NonNullable<ConnectionCommand["scope"]> = {};
      for (const k of ["engines", "folderIds", "connectionIds"] as const) {
        if (c.scope[k] && c.scope[k].length > 0) scope[k] = [...c.scope[k]];
      }
      if (Object.keys(scope).length > 0) out.scope = scope;
      else delete out.scope;
    }
    kept.push(out);
  }
  return kept.length > 0 ? kept : undefined;
}

function cleanPart<K extends PartKey>(key: K, part: NonNullable<ConnectionNode[K]>) {
  const row = kConnectionParts[key] as { normalize(p: typeof part): typeof part };
  return row.normalize(part);
}

/** The node as saved. */
export function normalizeConnection(node: ConnectionNode): ConnectionNode {
  const out: Obj = { ...node };
  for (const key of Object.keys(kConnectionParts) as PartKey[]) {
    const part = node[key];
    if (part !== undefined) out[key] = cleanPart(key, part);
  }
  if (node.files) {
    const remoteDir = (node.files.remoteDir ?? "").trim();
    const localDir = (node.files.localDir ?? "").trim();
    if (remoteDir === "" && localDir === "") delete out.files;
    else {
      const files: Obj = {};
      if (remoteDir !== "") files.remoteDir = remoteDir;
      if (localDir !== "") files.localDir = localDir;
      out.files = files;
    }
  }
  if (node.commands !== undefined) {
    const commands = normalizeCommands(node.commands);
    if (commands) out.commands = commands;
    else delete out.commands;
  }
  if (typeof out.notes === "string" && out.notes === "") delete out.notes;
  return out as ConnectionNode;
}
