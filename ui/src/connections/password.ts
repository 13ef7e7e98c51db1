import { dbEngine } from "./dbEngines";
import type { ConnectionNode } from "./types";

/** Whether opening the connection needs a password (typed, or held by the vault). */
export function needsPassword(node: ConnectionNode): boolean {
  switch (node.protocol ?? "ssh") {
    case "ssh":
    case "sftp":
      return node.ssh?.auth.method === "password";
    case "ftp":
      return (node.ftp?.username ?? "").trim() !== "";
    case "rdp":
      return (node.rdp?.username ?? "").trim() !== "";
    case "vnc":
      return node.vnc !== undefined && node.vnc.noPassword !== true;
    case "db":
      return (
        node.db !== undefined && !dbEngine(node.db.engine).file && node.db.username.trim() !== ""
      );
    default:
      return false;
  }
}
