// New parts, new connections, kind switching and prefilling.
import { dbEngineInfo } from "./catalogue";
import { newId } from "./newId";
import type {
  ConnectionNode,
  DbEngine,
  DbPart,
  FtpPart,
  Protocol,
  RdpPart,
  SerialPart,
  ShellPart,
  SshPart,
  TelnetPart,
  VncPart,
  WebPart,
  WslPart,
} from "./types";

const isWindows = () =>
  typeof navigator !== "undefined" && /windows/i.test(navigator.userAgent ?? "");

export const newSshConfig = (): SshPart => ({
  host: "",
  port: 22,
  username: "",
  auth: { method: "password" },
  keepaliveSecs: 30,
  connectTimeoutSecs: 15,
});
export const newFtpConfig = (): FtpPart => ({
  host: "",
  port: 21,
  username: "",
  security: "none",
  passive: true,
  connectTimeoutSecs: 15,
});
export const newRdpConfig = (): RdpPart => ({
  host: "",
  port: 3389,
  username: "",
  security: "auto",
});
export const newVncConfig = (): VncPart => ({ host: "", port: 5900, shared: true });
export const newDbConfig = (): DbPart => ({
  engine: "postgres",
  host: "",
  port: 5432,
  username: "",
  tls: "prefer",
  connectTimeoutSecs: 15,
});
export const newWebConfig = (): WebPart => ({ url: "", ignoreCertErrors: false });
export const newWslConfig = (): WslPart => ({ distro: "" });
export const newTelnetConfig = (): TelnetPart => ({ host: "", port: 23, connectTimeoutSecs: 15 });
export const newShellConfig = (): ShellPart =>
  isWindows() ? { program: "powershell.exe", args: "-NoLogo" } : { program: "bash", args: "-l" };
export const newSerialConfig = (): SerialPart => ({
  port: "",
  baudRate: 9600,
  dataBits: 8,
  parity: "none",
  stopBits: 1,
  flowControl: "none",
});

export type PartKey =
  "ssh" | "ftp" | "rdp" | "vnc" | "db" | "web" | "wsl" | "telnet" | "shell" | "serial";

/** The member that holds a kind's part (ssh and sftp share one). */
export function partKeyOf(kind: Protocol): PartKey {
  return kind === "sftp" ? "ssh" : kind;
}

const kNewPart: Record<PartKey, () => object> = {
  ssh: newSshConfig,
  ftp: newFtpConfig,
  rdp: newRdpConfig,
  vnc: newVncConfig,
  db: newDbConfig,
  web: newWebConfig,
  wsl: newWslConfig,
  telnet: newTelnetConfig,
  shell: newShellConfig,
  serial: newSerialConfig,
};

/** The node with that kind; its part is added when missing, other parts stay as typed. */
export function setProtocol(node: ConnectionNode, kind: Protocol): ConnectionNode {
  const out: ConnectionNode = { ...node, protocol: kind };
  const key = partKeyOf(kind);
  if (out[key] === undefined) (out as Record<string, unknown>)[key] = kNewPart[key]();
  return out;
}

/** A new node of that kind; every new node also holds an SSH part. */
export function newConnection(kind: Protocol = "ssh"): ConnectionNode {
  return setProtocol(
    { kind: "connection", id: newId(), name: "", protocol: kind, ssh: newSshConfig() },
    kind,
  );
}

const kHostKinds = new Set<Protocol>(["ssh", "sftp", "rdp", "ftp", "telnet", "vnc", "db"]);

/** The node with a scanned host (and port) filled in. */
export function prefillConnection(
  node: ConnectionNode,
  host: string,
  port?: number | null,
): ConnectionNode {
  const kind = (node.protocol ?? "ssh") as Protocol;
  const out: ConnectionNode = { ...node, name: node.name ? node.name : host };
  if (kHostKinds.has(kind)) {
    const key = partKeyOf(kind);
    const part = { ...((out[key] as object | undefined) ?? kNewPart[key]()) } as Record<
      string,
      unknown
    >;
    part.host = host;
    if (port !== undefined && port !== null) part.port = port;
    (out as Record<string, unknown>)[key] = part;
  } else if (kind === "web") {
    let url: string;
    if (port === 443) url = `https://${host}`;
    else if (port !== undefined && port !== null && port !== 80) url = `http://${host}:${port}`;
    else url = `http://${host}`;
    out.web = { ...(out.web ?? newWebConfig()), url };
  }
  return out;
}

/** The database part for another engine; a default port follows the engine, a custom one stays. */
export function switchDbEngine(part: DbPart, engine: DbEngine): DbPart {
  const port = part.port === dbEngineInfo(part.engine).port ? dbEngineInfo(engine).port : part.port;
  return { ...part, engine, port };
}
