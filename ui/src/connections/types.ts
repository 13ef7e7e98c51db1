// The stored form of a connection node and of its per-kind parts, as the workspace holds them.
import type { DbEngine } from "./dbEngines";

export type { DbEngine };

export type Protocol =
  "ssh" | "rdp" | "vnc" | "sftp" | "ftp" | "web" | "wsl" | "telnet" | "serial" | "db" | "shell";

/** The member that holds a kind's part (ssh and sftp share one). */
export type PartKey = Exclude<Protocol, "sftp">;

/** The kind of tab that opens a connection. */
export type TabKind = "terminal" | "rdp" | "vnc" | "files" | "web" | "db";

export type SshAuth =
  | { method: "password" }
  | { method: "agent" }
  | { method: "privateKey"; keyPath: string; certPath?: string };

export interface SshPart {
  host: string;
  port: number;
  username: string;
  auth: SshAuth;
  keepaliveSecs?: number;
  connectTimeoutSecs?: number;
  jumpHostId?: string;
  [key: string]: unknown;
}

export interface FtpPart {
  host: string;
  port: number;
  username: string;
  security: "none" | "explicit" | "implicit";
  passive: boolean;
  connectTimeoutSecs?: number;
  [key: string]: unknown;
}

export interface RdpDrive {
  name: string;
  path: string;
  readOnly?: boolean;
}

export interface RdpPart {
  host: string;
  port: number;
  username: string;
  domain?: string;
  security: "auto" | "nla" | "tls" | "rdp";
  keyboardLayout?: number;
  sound?: boolean;
  drives?: RdpDrive[];
  jumpHostId?: string;
  [key: string]: unknown;
}

export interface VncPart {
  host: string;
  port: number;
  shared: boolean;
  noPassword?: boolean;
  viewOnly?: boolean;
  jumpHostId?: string;
  [key: string]: unknown;
}

export interface DbPart {
  engine: DbEngine;
  host: string;
  port: number;
  username: string;
  database?: string;
  file?: string;
  tls: "prefer" | "require" | "off";
  trustCert?: boolean;
  connectTimeoutSecs?: number;
  authSource?: string;
  jumpHostId?: string;
  [key: string]: unknown;
}

export interface WebAction {
  id: string;
  name: string;
  code: string;
  everyMinutes?: number;
}

export interface WebPart {
  url: string;
  ignoreCertErrors: boolean;
  showPageTitle?: boolean;
  isolatedSession?: boolean;
  tunnelId?: string;
  stopTunnelOnClose?: boolean;
  refreshMinutes?: number;
  cleanupMinutes?: number;
  keepActive?: boolean;
  actions?: WebAction[];
  actionWindowSecs?: number;
  actionProfileId?: string;
  [key: string]: unknown;
}

export interface WslPart {
  distro: string;
  user?: string;
  startDir?: string;
  [key: string]: unknown;
}

export interface TelnetPart {
  host: string;
  port: number;
  connectTimeoutSecs?: number;
  [key: string]: unknown;
}

export interface ShellPart {
  program: string;
  args?: string;
  startDir?: string;
  [key: string]: unknown;
}

export interface SerialPart {
  port: string;
  baudRate: number;
  dataBits: number;
  parity: "none" | "even" | "odd";
  stopBits: number;
  flowControl: "none" | "software" | "hardware";
  enter?: "cr" | "lf" | "crlf";
  localEcho?: boolean;
  [key: string]: unknown;
}

export interface ConnectionCommand {
  id: string;
  name: string;
  command: string;
  run: boolean;
  kind?: "command" | "query";
  scope?: { engines?: string[]; folderIds?: string[]; connectionIds?: string[] };
}

export interface ConnectionNode {
  kind: "connection";
  id: string;
  name: string;
  protocol?: Protocol;
  icon?: string;
  color?: string;
  iconImage?: string;
  notes?: string;
  ssh?: SshPart;
  ftp?: FtpPart;
  rdp?: RdpPart;
  vnc?: VncPart;
  db?: DbPart;
  web?: WebPart;
  wsl?: WslPart;
  telnet?: TelnetPart;
  shell?: ShellPart;
  serial?: SerialPart;
  files?: { remoteDir?: string; localDir?: string };
  commands?: ConnectionCommand[];
  terminal?: Record<string, unknown>;
  /** Only in the records handed to the openers. */
  jump?: Jump;
  [key: string]: unknown;
}

export interface FolderNode {
  kind: "folder";
  id: string;
  name: string;
  icon?: string;
  color?: string;
  iconImage?: string;
  expanded?: boolean;
  children: TreeNode[];
  [key: string]: unknown;
}

export type TreeNode = ConnectionNode | FolderNode;

/** A credentials record: each member absent or present (an empty text counts as present). */
export interface Secret {
  password?: string;
  passphrase?: string;
  privateKey?: string;
  certificate?: string;
}

export interface Jump {
  connection: ConnectionNode;
  secret?: Secret;
}

export type TunnelKind = "local" | "remote" | "dynamic";

export interface Tunnel {
  id: string;
  name: string;
  kind: TunnelKind;
  sshConnectionId: string;
  bindHost: string;
  bindPort: number;
  destHost?: string;
  destPort?: number;
  startWithConnection?: boolean;
  folderId?: string | null;
  [key: string]: unknown;
}

export interface TunnelFolder {
  id: string;
  name: string;
  parentId: string | null;
  expanded?: boolean;
  [key: string]: unknown;
}

/** The part of a workspace the chain helpers read. */
export interface ProjectsHolder {
  projects: ReadonlyArray<{ nodes: readonly unknown[] }>;
}
