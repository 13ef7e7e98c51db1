// The check before saving. Messages are the Portuguese source texts; screens translate them.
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
      if (!s || blank(s.host)) return "Informe o host.";
      if (blank(s.username)) return "Informe o usuário.";
      if (!isValidPort(s.port)) return "Porta inválida.";
      if (s.auth.method === "privateKey" && blank(s.auth.keyPath))
        return "Selecione o arquivo da chave privada.";
      return null;
    }
    case "ftp":
    case "rdp":
    case "telnet":
    case "vnc": {
      const p = node[kind] as { host: string; port: number } | undefined;
      if (!p || blank(p.host)) return "Informe o host.";
      if (!isValidPort(p.port)) return "Porta inválida.";
      return null;
    }
    case "web": {
      const url = normalizeWebUrl(node.web?.url ?? "");
      if (url === "") return "Informe o endereço.";
      let parsed: URL;
      try {
        parsed = new URL(url);
      } catch {
        return "Endereço inválido.";
      }
      if (parsed.protocol !== "http:" && parsed.protocol !== "https:")
        return "Use um endereço http:// ou https://.";
      return null;
    }
    case "wsl":
      return null;
    case "shell":
      return blank(node.shell?.program) ? "Informe o programa do terminal." : null;
    case "db": {
      const d = node.db;
      if (!d) return "Informe o host.";
      if (d.engine === "sqlite") return blank(d.file) ? "Escolha o arquivo do banco." : null;
      if (blank(d.host)) return "Informe o host.";
      if (!isValidPort(d.port)) return "Porta inválida.";
      if (d.engine !== "mongodb" && blank(d.username)) return "Informe o usuário.";
      return null;
    }
    case "serial": {
      const s = node.serial;
      if (!s || blank(s.port)) return "Escolha a porta serial.";
      if (!Number.isInteger(s.baudRate) || s.baudRate <= 0) return "Velocidade inválida.";
      return null;
    }
    default:
      return null;
  }
}
