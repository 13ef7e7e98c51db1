// The clean-up a connection gets before it is saved.
import type { ConnectionCommand, ConnectionNode, WebAction } from "./types";

type Obj = Record<string, unknown>;

function trimMembers(
  part: Obj | undefined,
  keys: string[],
  dropEmpty: string[] = [],
): Obj | undefined {
  if (!part) return part;
  const out: Obj = { ...part };
  for (const k of keys) {
    if (typeof out[k] === "string") out[k] = (out[k] as string).trim();
  }
  for (const k of dropEmpty) {
    if (typeof out[k] === "string") {
      out[k] = (out[k] as string).trim();
      if (out[k] === "") delete out[k];
    }
  }
  return out;
}

const kMaxMinutes = 10080;

/**
 * A page action's code as it runs: trimmed, without a leading "javascript:", and decoded when
 * it holds a percent escape and no white space (a pasted bookmarklet).
 */
export function cleanActionCode(code: string): string {
  let c = code.trim().replace(/^javascript:/i, "");
  if (/%[0-9a-f]{2}/i.test(c) && !/\s/.test(c)) {
    try {
      c = decodeURIComponent(c);
    } catch {
      // a stray "%" that is no escape stays as typed
    }
  }
  return c.trim();
}

export function normalizeWebActions(actions: readonly WebAction[]): WebAction[] {
  const kept: WebAction[] = [];
  for (const a of actions) {
    const code = cleanActionCode(a.code ?? "");
    if (code === "") continue;
    const out: WebAction = { ...a, name: (a.name ?? "").trim(), code };
    if (out.name === "") out.name = `Ação ${kept.length + 1}`;
    delete out.everyMinutes;
    if (typeof a.everyMinutes === "number" && a.everyMinutes > 0) {
      out.everyMinutes = Math.min(kMaxMinutes, Math.max(1, Math.round(a.everyMinutes)));
    }
    kept.push(out);
  }
  return kept;
}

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

/** The node as saved. */
export function normalizeConnection(node: ConnectionNode): ConnectionNode {
  const out: Obj = { ...node };
  const set = (key: string, value: Obj | undefined) => {
    if (value !== undefined) out[key] = value;
  };
  set("ssh", trimMembers(node.ssh, ["host", "username"]));
  set("ftp", trimMembers(node.ftp, ["host", "username"]));
  set("rdp", trimMembers(node.rdp, ["host", "username"], ["domain"]));
  set("db", trimMembers(node.db, ["host", "username"], ["database", "file", "authSource"]));
  set("telnet", trimMembers(node.telnet, ["host"]));
  set("wsl", trimMembers(node.wsl, [], ["user", "startDir"]));
  if (node.web) {
    const web: Obj = { ...node.web, url: node.web.url.trim() };
    if (Array.isArray(node.web.actions)) {
      const actions = normalizeWebActions(node.web.actions);
      if (actions.length > 0) web.actions = actions;
      else delete web.actions;
    }
    out.web = web;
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
