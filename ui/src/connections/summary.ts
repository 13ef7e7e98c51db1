// One-line summaries and default names of connections.
import { dbEngine } from "./dbEngines";
import { uiText } from "../i18n/uiText";
import { dbEngineInfo } from "./catalogue";
import type { ConnectionNode, SerialPart } from "./types";

export function serialSummary(s: SerialPart): string {
  const parity = s.parity === "odd" ? "O" : s.parity === "even" ? "E" : "N";
  return `${s.baudRate} ${s.dataBits}${parity}${s.stopBits}`;
}

const kScheme = /^[a-z][a-z0-9+.-]*:\/\//i;

/** The address as typed, with "http://" in front when it names no scheme. */
export function normalizeWebUrl(url: string): string {
  const t = url.trim();
  if (t === "" || kScheme.test(t)) return t;
  return `http://${t}`;
}

const userAt = (user: string | undefined) => (user ? `${user}@` : "");

export function connectionSummary(node: ConnectionNode): string {
  const kind = node.protocol ?? "ssh";
  switch (kind) {
    case "ssh":
    case "sftp": {
      const s = node.ssh;
      return s ? `${s.username}@${s.host}:${s.port}` : "";
    }
    case "ftp": {
      const f = node.ftp;
      return f ? `${f.username || "anônimo"}@${f.host}:${f.port}` : "";
    }
    case "rdp": {
      const r = node.rdp;
      if (!r) return "";
      const domain = r.domain ? `${r.domain}\\` : "";
      return `${r.username ? `${domain}${r.username}@` : domain}${r.host}:${r.port}`;
    }
    case "web":
      return node.web ? node.web.url : "";
    case "wsl": {
      const w = node.wsl;
      if (!w) return "";
      return `WSL ${w.distro || "(padrão)"}${w.user ? ` · ${w.user}` : ""}`;
    }
    case "telnet":
      return node.telnet ? `telnet://${node.telnet.host}:${node.telnet.port}` : "";
    case "shell": {
      const s = node.shell;
      return s ? `${s.program}${s.args ? ` ${s.args}` : ""}` : "";
    }
    case "serial":
      return node.serial ? `${node.serial.port} · ${serialSummary(node.serial)}` : "";
    case "vnc":
      return node.vnc ? `vnc://${node.vnc.host}:${node.vnc.port}` : "";
    case "db": {
      const d = node.db;
      if (!d) return "";
      if (dbEngine(d.engine).file) return `${dbEngine(d.engine).label} · ${d.file ?? ""}`;
      return `${dbEngineInfo(d.engine).label} · ${userAt(d.username)}${d.host}:${d.port}${
        d.database ? `/${d.database}` : ""
      }`;
    }
    default:
      return "";
  }
}

const lastElement = (path: string) => {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
};

/** The name a connection saved without one gets (may be empty). */
export function defaultConnectionName(node: ConnectionNode): string {
  const kind = node.protocol ?? "ssh";
  switch (kind) {
    case "ssh":
    case "sftp":
      return node.ssh?.host.trim() ?? "";
    case "ftp":
      return node.ftp?.host.trim() ?? "";
    case "rdp":
      return node.rdp?.host.trim() ?? "";
    case "telnet":
      return node.telnet?.host.trim() ?? "";
    case "vnc":
      return node.vnc?.host.trim() ?? "";
    case "db":
      if (!node.db) return "";
      return dbEngine(node.db.engine).file
        ? lastElement((node.db.file ?? "").trim())
        : node.db.host.trim();
    case "web": {
      const url = normalizeWebUrl(node.web?.url ?? "");
      try {
        return new URL(url).host || url;
      } catch {
        return url;
      }
    }
    case "wsl":
      return node.wsl?.distro || "WSL";
    case "serial":
      return node.serial?.port.trim() ?? "";
    case "shell":
      return lastElement(node.shell?.program ?? "").replace(/\.exe$/i, "");
    default:
      return "";
  }
}

/** The name field's hint: where the name comes from when it is left empty. */
export function defaultNameHint(node: ConnectionNode): string {
  switch (node.protocol ?? "ssh") {
    case "db":
      return dbEngine(node.db?.engine ?? "").file
        ? uiText("Se vazio, usa o nome do arquivo.")
        : uiText("Se vazio, usa o host.");
    case "serial":
      return uiText("Se vazio, usa a porta.");
    case "shell":
      return uiText("Se vazio, usa o nome do programa.");
    case "wsl":
      return uiText("Se vazio, usa a distribuição.");
    default:
      return uiText("Se vazio, usa o host.");
  }
}
