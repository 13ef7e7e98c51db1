// The connection editor's rules, apart from its screen: tabs per kind, the changed rule, the
// secret operations and the save sequence.
import { dbEngine } from "../connections/dbEngines";
import { protocolInfo } from "../connections/catalogue";
import { resolveJumpChain, JumpChainError } from "../connections/jumpChain";
import { normalizeConnection } from "../connections/normalize";
import { defaultConnectionName } from "../connections/summary";
import type { ConnectionNode, Tunnel } from "../connections/types";
import { validateConnection } from "../connections/validate";
import type { PatchField, SecretStatus } from "../ipc/commands";
import type { ProjectsHolder } from "../connections/types";

export type EditorTab =
  "general" | "auth" | "files" | "commands" | "tunnels" | "terminal" | "advanced";

export function tabsFor(node: ConnectionNode): EditorTab[] {
  switch (node.protocol ?? "ssh") {
    case "ssh":
      return ["general", "auth", "files", "commands", "tunnels", "terminal", "advanced"];
    case "sftp":
      return ["general", "auth", "files", "advanced"];
    case "ftp":
      return ["general", "files", "advanced"];
    case "rdp":
    case "vnc":
      return ["general", "advanced"];
    case "db":
      return dbEngine(node.db?.engine ?? "").file
        ? ["general", "commands"]
        : ["general", "commands", "advanced"];
    case "wsl":
    case "shell":
    case "serial":
      return ["general", "commands", "terminal"];
    case "telnet":
      return ["general", "commands", "terminal", "advanced"];
    default:
      return ["general"];
  }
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
  const isKey =
    ["ssh", "sftp"].includes(node.protocol ?? "ssh") && node.ssh?.auth.method === "privateKey";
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
  const message = validateConnection(working);
  if (message)
    return {
      ok: false,
      tab: message === "Selecione o arquivo da chave privada." ? "auth" : "general",
      message,
    };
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

/** The tunnels the connection keeps: only SSH connections carry tunnels. */
export function tunnelsToSave(node: ConnectionNode, tunnels: Tunnel[]): Tunnel[] {
  return (node.protocol ?? "ssh") === "ssh"
    ? tunnels.map((t) => ({ ...t, sshConnectionId: node.id }))
    : [];
}

/** Keeps only letters, digits, "_" and "-", in capitals, at most 7. */
export function driveName(text: string): string {
  return text
    .replace(/[^A-Za-z0-9_-]/g, "")
    .toUpperCase()
    .slice(0, 7);
}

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
