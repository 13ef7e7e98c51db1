// What a link in a note points at: a stored connection, another note, a web or mail address.
import { protocolInfo } from "../connections/catalogue";
import { kindOf } from "../connections/kinds";
import type { Protocol, TabKind } from "../connections/types";
import type { NoteNode } from "./types";

export type LinkTarget =
  | { kind: "connection"; id: string }
  | { kind: "note"; id: string }
  | { kind: "external"; url: string }
  | { kind: "none" };

const kInternal = /^pallwyn:\/\/(connection|note)\/(.+)$/i;

export function classifyTarget(target: string): LinkTarget {
  const internal = kInternal.exec(target);
  if (internal) {
    const kind = internal[1]!.toLowerCase() as "connection" | "note";
    return { kind, id: internal[2]! };
  }
  const lower = target.toLowerCase();
  if (lower.startsWith("http://") || lower.startsWith("https://") || lower.startsWith("mailto:")) {
    return { kind: "external", url: target };
  }
  return { kind: "none" };
}

export interface ConnectionRef {
  id: string;
  name: string;
  projectName: string;
  node: Record<string, unknown>;
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** Every stored connection, in project order, each project's tree depth first. */
export function listConnections(projects: readonly unknown[] | undefined): ConnectionRef[] {
  const out: ConnectionRef[] = [];
  const walk = (nodes: unknown, projectName: string) => {
    if (!Array.isArray(nodes)) return;
    for (const n of nodes) {
      if (!isRecord(n)) continue;
      if (n.kind === "folder") walk(n.children, projectName);
      else if (typeof n.id === "string") {
        out.push({
          id: n.id,
          name: typeof n.name === "string" ? n.name : "",
          projectName,
          node: n,
        });
      }
    }
  };
  for (const p of projects ?? []) {
    if (isRecord(p)) walk(p.nodes, typeof p.name === "string" ? p.name : "");
  }
  return out;
}

/** Notes in tree order. */
export function flattenNotes(nodes: readonly NoteNode[]): NoteNode[] {
  const out: NoteNode[] = [];
  const walk = (list: readonly NoteNode[]) => {
    for (const n of list) {
      out.push(n);
      walk(n.children);
    }
  };
  walk(nodes);
  return out;
}

export type WikiTarget = { kind: "connection"; id: string } | { kind: "note"; id: string } | null;

/** A connection whose trimmed name matches ignoring case, else such a note, else nothing. */
export function resolveWiki(
  name: string,
  connections: readonly ConnectionRef[],
  notes: readonly NoteNode[],
): WikiTarget {
  const want = name.trim().toLowerCase();
  const conn = connections.find((c) => c.name.trim().toLowerCase() === want);
  if (conn) return { kind: "connection", id: conn.id };
  const note = notes.find((n) => n.title.trim().toLowerCase() === want);
  return note ? { kind: "note", id: note.id } : null;
}

export type LinkIcon = "terminal" | "desktop" | "web" | "files" | "db";

const kTabIcons: Readonly<Record<TabKind, LinkIcon>> = {
  terminal: "terminal",
  rdp: "desktop",
  vnc: "desktop",
  files: "files",
  web: "web",
  db: "db",
};

/** The icon a link to a connection of `protocol` shows: that of its kind of tab. */
export function connectionLinkIcon(protocol: string | undefined): LinkIcon {
  return kTabIcons[protocolInfo(protocol ?? "ssh").tabKind];
}

/** Kind label and a short destination text of a connection, for lists. */
export function connectionLabel(node: Record<string, unknown>): { kind: string; summary: string } {
  const protocol = typeof node.protocol === "string" ? node.protocol : "ssh";
  const kind = kindOf({ protocol: protocol as Protocol });
  const key = kind?.part ?? protocol;
  const part = isRecord(node[key]) ? (node[key] as Record<string, unknown>) : {};
  const str = (k: string) => (typeof part[k] === "string" ? (part[k] as string) : "");
  let summary = "";
  if (kind?.destination === "url") summary = str("url");
  else if (str("host")) {
    const user = str("username");
    const port = typeof part.port === "number" ? `:${part.port}` : "";
    summary = `${user ? `${user}@` : ""}${str("host")}${port}`;
  }
  return { kind: protocol.toUpperCase(), summary };
}
