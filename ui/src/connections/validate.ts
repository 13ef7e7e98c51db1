// The check before saving. Messages are the Portuguese source texts; screens translate them.
import { dbEngine } from "./dbEngines";
import { uiText } from "../i18n/uiText";
import { normalizeWebUrl } from "./summary";
import type { ConnectionNode } from "./types";

export const isValidPort = (p: unknown): boolean =>
  typeof p === "number" && Number.isInteger(p) && p >= 1 && p <= 65535;

const blank = (s: string | undefined) => (s ?? "").trim() === "";

/** The first failing check's message, or null when the node may be saved. */
export function validateConnection(node: ConnectionNode): string | null {
  const kind = node.protocol ?? "ssh";
  switch (kind) {
    case "ssh":
    case "sftp": {
      const s = node.ssh;
      if (!s || blank(s.host)) return uiText("Informe o host.");
      if (blank(s.username)) return uiText("Informe o usuário.");
      if (!isValidPort(s.port)) return uiText("Porta inválida.");
      if (s.auth.method === "privateKey" && blank(s.auth.keyPath))
        return uiText("Selecione o arquivo da chave privada.");
      return null;
    }
    case "ftp":
    case "rdp":
    case "telnet":
    case "vnc": {
      const p = node[kind] as { host: string; port: number } | undefined;
      if (!p || blank(p.host)) return uiText("Informe o host.");
      if (!isValidPort(p.port)) return uiText("Porta inválida.");
      return null;
    }
    case "web": {
      const url = normalizeWebUrl(node.web?.url ?? "");
      if (url === "") return uiText("Informe o endereço.");
      let parsed: URL;
      try {
        parsed = new URL(url);
      } catch {
        return uiText("Endereço inválido.");
      }
      if (parsed.protocol !== "http:" && parsed.protocol !== "https:")
        return uiText("Use um endereço http:// ou https://.");
      return null;
    }
    case "wsl":
      return null;
    case "shell":
      return blank(node.shell?.program) ? uiText("Informe o programa do terminal.") : null;
    case "db": {
      const d = node.db;
      if (!d) return uiText("Informe o host.");
      if (dbEngine(d.engine).file)
        return blank(d.file) ? uiText("Escolha o arquivo do banco.") : null;
      if (blank(d.host)) return uiText("Informe o host.");
      if (!isValidPort(d.port)) return uiText("Porta inválida.");
      if (dbEngine(d.engine).needsUser && blank(d.username)) return uiText("Informe o usuário.");
      return null;
    }
    case "serial": {
      const s = node.serial;
      if (!s || blank(s.port)) return uiText("Escolha a porta serial.");
      if (!Number.isInteger(s.baudRate) || s.baudRate <= 0) return uiText("Velocidade inválida.");
      return null;
    }
    default:
      return null;
  }
}
