// The connection editor's rules, apart from its screen: tabs per kind, the changed rule, the
// secret operations and the save sequence.
import { protocolInfo } from "../connections/catalogue";
import { resolveJumpChain, JumpChainError } from "../connections/jumpChain";
import { normalizeConnection } from "../connections/normalize";
import { defaultConnectionName } from "../connections/summary";
import type { ConnectionNode, Tunnel } from "../connections/types";
import { kindOf } from "../connections/kinds";
import { checkConnection } from "../connections/validate";
import type { PatchField, SecretStatus } from "../ipc/commands";
import type { ProjectsHolder } from "../connections/types";
import { protocolSection } from "./protocols";

export type EditorTab =
  "general" | "auth" | "files" | "commands" | "tunnels" | "terminal" | "advanced";

/** The editor's tabs for the node's kind; an unknown kind has its general tab only. */
export function tabsFor(node: ConnectionNode): EditorTab[] {
  return protocolSection(node.protocol ?? "ssh")?.tabs(node) ?? ["general"];
}

export interface SecretInputs {
  password: string;
  passphrase: string;
  clearPassword: boolean;
  clearPassphrase: boolean;
  /** null: the key-store check box was not touched. */
  storeKeyInVault: boolean | null;
  storeKeyTouched: boolean;
  useFileAgain: boolean;
  status: SecretStatus | null;
}

export function changed(
  baseline: string,
  node: ConnectionNode,
  tunnels: Tunnel[],
  s: SecretInputs,
  isNew: boolean,
): boolean {
  return (
    isNew ||
    JSON.stringify({ node, tunnels }) !== baseline ||
    s.password !== "" ||
    s.passphrase !== "" ||
    s.clearPassword ||
    s.clearPassphrase ||
    s.storeKeyTouched ||
    s.useFileAgain
  );
}

const op = (clear: boolean, typed: string): PatchField =>
  clear ? { op: "clear" } : typed !== "" ? { op: "set", value: typed } : { op: "keep" };

export function secretOps(
  node: ConnectionNode,
  s: SecretInputs,
): Record<"password" | "passphrase" | "privateKey", PatchField> {
  const method = node.ssh?.auth.method;
  const keyHeld = s.status?.hasPrivateKey === true;
  return {
    password: op(s.clearPassword, s.password),
    passphrase: op(s.clearPassphrase, s.passphrase),
    privateKey:
      keyHeld && (s.useFileAgain || method !== "privateKey") ? { op: "clear" } : { op: "keep" },
  };
}

export function shouldStoreKey(node: ConnectionNode, s: SecretInputs): boolean {
  const isKey = kindOf(node)?.part === "ssh" && node.ssh?.auth.method === "privateKey";
  const held = s.status?.hasPrivateKey === true && !s.useFileAgain;
  return isKey && s.storeKeyInVault === true && !held;
}

export type SaveCheck =
  | { ok: true; node: ConnectionNode }
  | { ok: false; tab: EditorTab; message: string; values?: Record<string, string | number> };

/** The checks before saving and the node as it will be stored. */
export function prepareSave(
  ws: ProjectsHolder,
  working: ConnectionNode,
  tunnelUnderEdit: boolean,
  kindLabel: (label: string) => string,
): SaveCheck {
  const fault = checkConnection(working);
  if (fault) return { ok: false, tab: fault.tab, message: fault.message };
  if (tunnelUnderEdit)
    return { ok: false, tab: "tunnels", message: "Conclua ou cancele a edição do túnel." };
  try {
    resolveJumpChain(ws, working);
  } catch (e) {
    if (e instanceof JumpChainError)
      return { ok: false, tab: "advanced", message: e.message, values: e.values };
    throw e;
  }
  const name =
    working.name.trim() ||
    defaultConnectionName(working) ||
    kindLabel(protocolInfo(working.protocol ?? "ssh").label);
  return { ok: true, node: normalizeConnection({ ...working, name }) };
}

/** The tunnels the connection keeps: only the kinds with a tunnels tab carry tunnels. */
export function tunnelsToSave(node: ConnectionNode, tunnels: Tunnel[]): Tunnel[] {
  return tabsFor(node).includes("tunnels")
    ? tunnels.map((t) => ({ ...t, sshConnectionId: node.id }))
    : [];
}

export { driveName } from "./protocols/driveName";

const kShortVersionChars = 40;

/**
 * The product and version a server reports, without the build details that follow
 * ("PostgreSQL 15.18 (Debian …) on x86_64…" → "PostgreSQL 15.18"): the words up to the first
 * one with a digit.
 */
export function shortVersion(version: string): string {
  const words = version.trim().split(/\s+/);
  const last = words.findIndex((w) => /\d/.test(w));
  const short = (last < 0 ? words : words.slice(0, last + 1)).join(" ").replace(/[,;:]+$/, "");
  return short.length > kShortVersionChars ? `${short.slice(0, kShortVersionChars)}…` : short;
}
