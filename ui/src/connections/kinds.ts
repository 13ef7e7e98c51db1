// The kinds of connection, one row each: everything the page's screens and helpers read that
// differs between kinds. A kind missing here does not compile; adding one is described in
// docs/architecture.md ("Adding a connection kind").
import { uiText } from "../i18n/uiText";
import { dbEngine } from "./dbEngines";
import { blank, isValidPort, lastElement, normalizeWebUrl, serialSummary } from "./rules";
import type { ConnectionNode, PartKey, Protocol, TabKind } from "./types";

/** A check that failed: its message (the Portuguese source text) and the editor tab it is on. */
export interface ConnectionFault {
  message: string;
  tab: "general" | "auth";
}

/** Where a connection leads: a host's port, a web address, or this computer. */
export type Destination = "address" | "url" | "local";

export interface ConnectionKind {
  /** Picker label and description (Portuguese source texts) and the tree's icon. */
  label: string;
  icon: string;
  description: string;
  tabKind: TabKind;
  /** The member holding its settings. */
  part: PartKey;
  /** What a scanned host fills in and what a note's link shows of it. */
  destination: Destination;
  /** Open ports that make a scanned host this kind, best first. */
  scanPorts?: readonly number[];
  /** The ports the port check offers beside the connection's own. */
  usualPorts?: readonly number[];
  /** What its commands tab holds; absent when it has none. */
  commands?: "command" | "query";
  /** What this computer must list for its editor section. */
  localList?: "shells" | "distros" | "ports";
  /** The host the tree's tools (ping, route, port check) reach; null when there is none. */
  host(node: ConnectionNode): { host: string; port?: number } | null;
  /** The tree's one-line summary; empty when the part is absent. */
  summary(node: ConnectionNode): string;
  /** The name given to a connection saved without one (may be empty), and the field's hint. */
  defaultName(node: ConnectionNode): string;
  nameHint(node: ConnectionNode): string;
  /** The first failing check before saving, or null. */
  check(node: ConnectionNode): ConnectionFault | null;
  /** Whether opening it needs a password (typed, or held by the vault). */
  needsPassword(node: ConnectionNode): boolean;
  /** The SSH connection it is reached through. */
  jumpHostId(node: ConnectionNode): string | undefined;
}

type Address = { host?: string; port?: number; username?: string } | undefined;

const general = (message: string): ConnectionFault => ({ message, tab: "general" });

function checkAddress(p: Address): ConnectionFault | null {
  if (!p || blank(p.host)) return general(uiText("Informe o host."));
  if (!isValidPort(p.port)) return general(uiText("Porta inválida."));
  return null;
}

function hostOfPart(p: Address) {
  if (!p?.host) return null;
  return { host: p.host, ...(typeof p.port === "number" ? { port: p.port } : {}) };
}

const hostName = (p: Address) => p?.host?.trim() ?? "";
const byHost = () => uiText("Se vazio, usa o host.");
const never = () => false;
const none = () => undefined;
const nowhere = () => null;
const hasUser = (p: Address) => (p?.username ?? "").trim() !== "";
const isFileDb = (n: ConnectionNode) => dbEngine(n.db?.engine ?? "").file;

/** The SSH server kinds: the whole server, or only its files in a tab. */
function sshKind(
  row: Pick<ConnectionKind, "label" | "icon" | "description" | "tabKind" | "usualPorts">,
): ConnectionKind {
  return {
    ...row,
    part: "ssh",
    destination: "address",
    host: (n) => hostOfPart(n.ssh),
    summary: (n) => (n.ssh ? `${n.ssh.username}@${n.ssh.host}:${n.ssh.port}` : ""),
    defaultName: (n) => hostName(n.ssh),
    nameHint: byHost,
    check(n) {
      const s = n.ssh;
      if (!s || blank(s.host)) return general(uiText("Informe o host."));
      if (blank(s.username)) return general(uiText("Informe o usuário."));
      if (!isValidPort(s.port)) return general(uiText("Porta inválida."));
      if (s.auth.method === "privateKey" && blank(s.auth.keyPath))
        return { message: uiText("Selecione o arquivo da chave privada."), tab: "auth" };
      return null;
    },
    needsPassword: (n) => n.ssh?.auth.method === "password",
    jumpHostId: (n) => n.ssh?.jumpHostId,
  };
}

// The key order is the picker's.
const kKinds = {
  ssh: {
    ...sshKind({
      label: "SSH",
      icon: "server",
      tabKind: "terminal",
      description: "Terminal remoto, com arquivos (SFTP) e túneis",
      usualPorts: [22, 80, 443],
    }),
    scanPorts: [22],
    commands: "command",
  },
  rdp: {
    label: "RDP",
    icon: "monitor",
    tabKind: "rdp",
    description: "Área de trabalho remota do Windows (ou xrdp)",
    part: "rdp",
    destination: "address",
    scanPorts: [3389],
    usualPorts: [3389, 445, 135],
    host: (n) => hostOfPart(n.rdp),
    summary(n) {
      const r = n.rdp;
      if (!r) return "";
      const domain = r.domain ? `${r.domain}\\` : "";
      return `${r.username ? `${domain}${r.username}@` : domain}${r.host}:${r.port}`;
    },
    defaultName: (n) => hostName(n.rdp),
    nameHint: byHost,
    check: (n) => checkAddress(n.rdp),
    needsPassword: (n) => hasUser(n.rdp),
    jumpHostId: (n) => n.rdp?.jumpHostId,
  },
  vnc: {
    label: "VNC",
    icon: "monitor",
    tabKind: "vnc",
    description: "Área de trabalho remota por VNC (Linux, Mac, IHMs, painéis)",
    part: "vnc",
    destination: "address",
    scanPorts: [5900],
    host: (n) => hostOfPart(n.vnc),
    summary: (n) => (n.vnc ? `vnc://${n.vnc.host}:${n.vnc.port}` : ""),
    defaultName: (n) => hostName(n.vnc),
    nameHint: byHost,
    check: (n) => checkAddress(n.vnc),
    needsPassword: (n) => n.vnc !== undefined && n.vnc.noPassword !== true,
    jumpHostId: (n) => n.vnc?.jumpHostId,
  },
  sftp: sshKind({
    label: "SFTP",
    icon: "folder-sync",
    tabKind: "files",
    description: "Só os arquivos do servidor SSH, numa aba",
    usualPorts: [22],
  }),
  ftp: {
    label: "FTP / FTPS",
    icon: "folder-up",
    tabKind: "files",
    description: "Arquivos por FTP, com ou sem TLS",
    part: "ftp",
    destination: "address",
    usualPorts: [21, 990, 22],
    host: (n) => hostOfPart(n.ftp),
    summary: (n) => (n.ftp ? `${n.ftp.username || "anônimo"}@${n.ftp.host}:${n.ftp.port}` : ""),
    defaultName: (n) => hostName(n.ftp),
    nameHint: byHost,
    check: (n) => checkAddress(n.ftp),
    needsPassword: (n) => hasUser(n.ftp),
    jumpHostId: none,
  },
  web: {
    label: "Browser",
    icon: "globe",
    tabKind: "web",
    description: "Página web numa aba (painéis, IHMs, roteadores)",
    part: "web",
    destination: "url",
    scanPorts: [443, 80],
    usualPorts: [80, 443],
    host(n) {
      try {
        const u = new URL(n.web?.url ?? "");
        return {
          host: u.hostname,
          port: u.port ? Number(u.port) : u.protocol === "https:" ? 443 : 80,
        };
      } catch {
        return null;
      }
    },
    summary: (n) => (n.web ? n.web.url : ""),
    defaultName(n) {
      const url = normalizeWebUrl(n.web?.url ?? "");
      try {
        return new URL(url).host || url;
      } catch {
        return url;
      }
    },
    nameHint: byHost,
    check(n) {
      const url = normalizeWebUrl(n.web?.url ?? "");
      if (url === "") return general(uiText("Informe o endereço."));
      let parsed: URL;
      try {
        parsed = new URL(url);
      } catch {
        return general(uiText("Endereço inválido."));
      }
      if (parsed.protocol !== "http:" && parsed.protocol !== "https:")
        return general(uiText("Use um endereço http:// ou https://."));
      return null;
    },
    needsPassword: never,
    jumpHostId: none,
  },
  wsl: {
    label: "WSL",
    icon: "square-chevron",
    tabKind: "terminal",
    description: "Terminal de uma distribuição Linux do Windows",
    part: "wsl",
    destination: "local",
    commands: "command",
    localList: "distros",
    host: nowhere,
    summary(n) {
      const w = n.wsl;
      if (!w) return "";
      return `WSL ${w.distro || "(padrão)"}${w.user ? ` · ${w.user}` : ""}`;
    },
    defaultName: (n) => n.wsl?.distro || "WSL",
    nameHint: () => uiText("Se vazio, usa a distribuição."),
    check: nowhere,
    needsPassword: never,
    jumpHostId: none,
  },
  telnet: {
    label: "Telnet",
    icon: "terminal",
    tabKind: "terminal",
    description: "Terminal sem criptografia (switches, roteadores, CLPs)",
    part: "telnet",
    destination: "address",
    scanPorts: [23],
    usualPorts: [23, 22, 80, 443],
    commands: "command",
    host: (n) => hostOfPart(n.telnet),
    summary: (n) => (n.telnet ? `telnet://${n.telnet.host}:${n.telnet.port}` : ""),
    defaultName: (n) => hostName(n.telnet),
    nameHint: byHost,
    check: (n) => checkAddress(n.telnet),
    needsPassword: never,
    jumpHostId: none,
  },
  serial: {
    label: "Serial",
    icon: "cable",
    tabKind: "terminal",
    description: "Porta serial RS-232 ou adaptador USB (CLPs, inversores, consoles)",
    part: "serial",
    destination: "local",
    commands: "command",
    localList: "ports",
    host: nowhere,
    summary: (n) => (n.serial ? `${n.serial.port} · ${serialSummary(n.serial)}` : ""),
    defaultName: (n) => n.serial?.port.trim() ?? "",
    nameHint: () => uiText("Se vazio, usa a porta."),
    check(n) {
      const s = n.serial;
      if (!s || blank(s.port)) return general(uiText("Escolha a porta serial."));
      if (!Number.isInteger(s.baudRate) || s.baudRate <= 0)
        return general(uiText("Velocidade inválida."));
      return null;
    },
    needsPassword: never,
    jumpHostId: none,
  },
  db: {
    label: "Banco de dados",
    icon: "database",
    tabKind: "db",
    description: "PostgreSQL, MySQL, MariaDB, SQL Server, SQLite e MongoDB",
    part: "db",
    destination: "address",
    commands: "query",
    host: (n) => (isFileDb(n) ? null : hostOfPart(n.db)),
    summary(n) {
      const d = n.db;
      if (!d) return "";
      const engine = dbEngine(d.engine);
      if (engine.file) return `${engine.label} · ${d.file ?? ""}`;
      const user = d.username ? `${d.username}@` : "";
      return `${engine.label} · ${user}${d.host}:${d.port}${d.database ? `/${d.database}` : ""}`;
    },
    defaultName(n) {
      if (!n.db) return "";
      return isFileDb(n) ? lastElement((n.db.file ?? "").trim()) : n.db.host.trim();
    },
    nameHint: (n) =>
      isFileDb(n) ? uiText("Se vazio, usa o nome do arquivo.") : uiText("Se vazio, usa o host."),
    check(n) {
      const d = n.db;
      if (!d) return general(uiText("Informe o host."));
      if (dbEngine(d.engine).file)
        return blank(d.file) ? general(uiText("Escolha o arquivo do banco.")) : null;
      return (
        checkAddress(d) ??
        (dbEngine(d.engine).needsUser && blank(d.username)
          ? general(uiText("Informe o usuário."))
          : null)
      );
    },
    needsPassword: (n) => n.db !== undefined && !isFileDb(n) && hasUser(n.db),
    jumpHostId: (n) => n.db?.jumpHostId,
  },
  shell: {
    label: "Terminal local",
    icon: "laptop",
    tabKind: "terminal",
    description: "PowerShell, Prompt de comando, Git Bash ou bash deste computador",
    part: "shell",
    destination: "local",
    commands: "command",
    localList: "shells",
    host: nowhere,
    summary: (n) => (n.shell ? `${n.shell.program}${n.shell.args ? ` ${n.shell.args}` : ""}` : ""),
    defaultName: (n) => lastElement(n.shell?.program ?? "").replace(/\.exe$/i, ""),
    nameHint: () => uiText("Se vazio, usa o nome do programa."),
    check: (n) =>
      blank(n.shell?.program) ? general(uiText("Informe o programa do terminal.")) : null,
    needsPassword: never,
    jumpHostId: none,
  },
} satisfies Record<Protocol, ConnectionKind>;

export const kConnectionKinds: Readonly<Record<Protocol, ConnectionKind>> = kKinds;

/** The row of the node's kind; an absent kind is ssh, an unknown one has no row. */
export function kindOf(node: Pick<ConnectionNode, "protocol">): ConnectionKind | undefined {
  const kind = node.protocol ?? "ssh";
  return Object.hasOwn(kConnectionKinds, kind) ? kConnectionKinds[kind] : undefined;
}
