// The connection being edited, as the editor's tabs and protocol sections see and change it.
import type { ComponentType, Dispatch, SetStateAction } from "react";
import type { PartKey } from "../connections/defaults";
import type { ConnectionNode, Tunnel } from "../connections/types";
import type { LocalShell, SerialPortInfo, WslDistro } from "../ipc/commands";
import type { Project, WorkspaceDoc } from "../workspace/workspaceStore";
import type { EditorTab, SecretInputs } from "./editorLogic";

/** Members to change; an undefined value removes the member. */
export type Patch<T> = { [K in keyof T]?: T[K] | undefined };

/** A copy with `key` set, or removed when `value` is undefined (an emptied field leaves no key). */
export function withField<T extends object, K extends keyof T>(obj: T, key: K, value: T[K]): T {
  const next = { ...obj };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

/** A copy of the part with the patch applied; a missing part starts empty. */
export function withPatch<T extends object>(part: T | undefined, patch: Patch<T>): T {
  const next: Record<string, unknown> = { ...part, ...patch };
  for (const k of Object.keys(patch)) if (next[k] === undefined) delete next[k];
  // Every member the patch did not name comes from the part.
  return next as T;
}

export const textOrRemove = (v: string) => (v === "" ? undefined : v);
export const trueOrRemove = (v: boolean) => (v ? true : undefined);

/** What this computer offers for the local kinds; null until asked. */
export interface LocalLists {
  shells: LocalShell[] | null;
  distros: WslDistro[] | null;
  ports: SerialPortInfo[] | null;
  reloadPorts(): void;
}

export interface ConnectionDraft {
  node: ConnectionNode;
  isNew: boolean;
  workspace: WorkspaceDoc;
  project: Project;
  setNode: Dispatch<SetStateAction<ConnectionNode>>;
  /** Sets a member of the node; undefined removes it. */
  setPart<K extends keyof ConnectionNode>(key: K, value: ConnectionNode[K]): void;
  /** Changes members of a kind's part; undefined removes them. */
  patchPart<K extends PartKey>(key: K, patch: Patch<NonNullable<ConnectionNode[K]>>): void;
  secrets: SecretInputs;
  setSecrets: Dispatch<SetStateAction<SecretInputs>>;
  lists: LocalLists;
}

/** The tunnels the connection carries, and the one being edited in the tunnels tab. */
export interface TunnelsDraft {
  list: Tunnel[];
  setList: Dispatch<SetStateAction<Tunnel[]>>;
  editing: Tunnel | null;
  setEditing(t: Tunnel | null): void;
}

/** What every tab of the editor gets. */
export interface EditorTabProps {
  draft: ConnectionDraft;
  tunnels: TunnelsDraft;
  setError(message: string | null): void;
}

/** What a protocol section gets. */
export interface SectionProps {
  draft: ConnectionDraft;
}

/** The kinds' parts that have a host and a port. */
export type AddressPart = "ssh" | "ftp" | "rdp" | "vnc" | "telnet" | "db";

/** A kind's fields in the general and advanced tabs. */
export interface ProtocolSection {
  /**
   * The part whose host and port open the general tab. They stand ahead of the section, so
   * a change between such kinds keeps the fields (and the focus) where they are.
   */
  address?: AddressPart;
  General: ComponentType<SectionProps>;
  Advanced?: ComponentType<SectionProps>;
  /** The editor's tabs for this kind, in order. */
  tabs(node: ConnectionNode): EditorTab[];
}

/** The tabs of a terminal kind without server settings. */
export const terminalTabs = (): EditorTab[] => ["general", "commands", "terminal"];
