// The kinds of connection and the fixed lists the editor offers. Labels are the Portuguese
// source texts; screens show them through translateUi.
import { type DbEngine, kDbEngineIds, kDbEngines } from "./dbEngines";
import type { ConnectionNode, Protocol, TunnelKind } from "./types";

export type TabKind = "terminal" | "rdp" | "vnc" | "files" | "web" | "db";

export interface ProtocolInfo {
  id: Protocol;
  label: string;
  icon: string;
  tabKind: TabKind;
  description: string;
}

export const protocolCatalogue: readonly ProtocolInfo[] = [
  {
    id: "ssh",
    label: "SSH",
    icon: "server",
    tabKind: "terminal",
    description: "Terminal remoto, com arquivos (SFTP) e túneis",
  },
  {
    id: "rdp",
    label: "RDP",
    icon: "monitor",
    tabKind: "rdp",
    description: "Área de trabalho remota do Windows (ou xrdp)",
  },
  {
    id: "vnc",
    label: "VNC",
    icon: "monitor",
    tabKind: "vnc",
    description: "Área de trabalho remota por VNC (Linux, Mac, IHMs, painéis)",
  },
  {
    id: "sftp",
    label: "SFTP",
    icon: "folder-sync",
    tabKind: "files",
    description: "Só os arquivos do servidor SSH, numa aba",
  },
  {
    id: "ftp",
    label: "FTP / FTPS",
    icon: "folder-up",
    tabKind: "files",
    description: "Arquivos por FTP, com ou sem TLS",
  },
  {
    id: "web",
    label: "Browser",
    icon: "globe",
    tabKind: "web",
    description: "Página web numa aba (painéis, IHMs, roteadores)",
  },
  {
    id: "wsl",
    label: "WSL",
    icon: "square-chevron",
    tabKind: "terminal",
    description: "Terminal de uma distribuição Linux do Windows",
  },
  {
    id: "telnet",
    label: "Telnet",
    icon: "terminal",
    tabKind: "terminal",
    description: "Terminal sem criptografia (switches, roteadores, CLPs)",
  },
  {
    id: "serial",
    label: "Serial",
    icon: "cable",
    tabKind: "terminal",
    description: "Porta serial RS-232 ou adaptador USB (CLPs, inversores, consoles)",
  },
  {
    id: "db",
    label: "Banco de dados",
    icon: "database",
    tabKind: "db",
    description: "PostgreSQL, MySQL, MariaDB, SQL Server, SQLite e MongoDB",
  },
  {
    id: "shell",
    label: "Terminal local",
    icon: "laptop",
    tabKind: "terminal",
    description: "PowerShell, Prompt de comando, Git Bash ou bash deste computador",
  },
];

const kProtocols = new Set<string>(protocolCatalogue.map((p) => p.id));

export function isProtocol(v: unknown): v is Protocol {
  return typeof v === "string" && kProtocols.has(v);
}

/** The node's kind; an absent one is ssh. */
export function protocolOf(node: Pick<ConnectionNode, "protocol">): Protocol {
  return (node.protocol ?? "ssh") as Protocol;
}

/** The catalogue entry of a kind; the first entry for an unknown one. */
export function protocolInfo(kind: string): ProtocolInfo {
  return protocolCatalogue.find((p) => p.id === kind) ?? (protocolCatalogue[0] as ProtocolInfo);
}

export const dbEngines: ReadonlyArray<{ id: DbEngine; label: string; port: number }> =
  kDbEngineIds.map((id) => ({ id, label: kDbEngines[id].label, port: kDbEngines[id].port }));

export function dbEngineInfo(engine: string) {
  return dbEngines.find((e) => e.id === engine) ?? (dbEngines[0] as (typeof dbEngines)[number]);
}

export const keyboardLayouts: ReadonlyArray<{ id: number; label: string }> = [
  { id: 66582, label: "Português (Brasil ABNT2)" },
  { id: 1046, label: "Português (Brasil ABNT)" },
  { id: 2070, label: "Português (Portugal)" },
  { id: 1033, label: "Inglês (EUA)" },
  { id: 132105, label: "Inglês (EUA internacional)" },
  { id: 2057, label: "Inglês (Reino Unido)" },
  { id: 1034, label: "Espanhol" },
  { id: 2058, label: "Espanhol (América Latina)" },
  { id: 1031, label: "Alemão" },
  { id: 1036, label: "Francês" },
  { id: 1040, label: "Italiano" },
];

export const tunnelKinds: ReadonlyArray<{
  id: TunnelKind;
  label: string;
  flag: string;
  short: string;
}> = [
  { id: "local", label: "Local (encaminhar porta local)", flag: "-L", short: "Local" },
  { id: "dynamic", label: "Dinâmico (proxy SOCKS5)", flag: "-D", short: "SOCKS5" },
  {
    id: "remote",
    label: "Remoto (porta do servidor → este computador)",
    flag: "-R",
    short: "Remoto",
  },
];
