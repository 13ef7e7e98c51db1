// New connections, kind switching and prefilling.
import { dbEngine } from "./dbEngines";
import { type ConnectionKind, kConnectionKinds, kindOf } from "./kinds";
import { newId } from "./newId";
import { kConnectionParts, newSshConfig, newWebConfig } from "./parts";
import type { ConnectionNode, DbEngine, DbPart, PartKey, Protocol } from "./types";

export type { PartKey };
export {
  newDbConfig,
  newFtpConfig,
  newRdpConfig,
  newSerialConfig,
  newShellConfig,
  newSshConfig,
  newTelnetConfig,
  newVncConfig,
  newWebConfig,
  newWslConfig,
} from "./parts";

/** The member that holds a kind's part (ssh and sftp share one). */
export function partKeyOf(kind: Protocol): PartKey {
  return kConnectionKinds[kind].part;
}

const newPart = (key: PartKey): object => kConnectionParts[key].create();

/** The node with that kind; its part is added when missing, other parts stay as typed. */
export function setProtocol(node: ConnectionNode, kind: Protocol): ConnectionNode {
  const out: ConnectionNode = { ...node, protocol: kind };
  const key = partKeyOf(kind);
  if (out[key] === undefined) (out as Record<string, unknown>)[key] = newPart(key);
  return out;
}

/** A new node of that kind; every new node also holds an SSH part. */
export function newConnection(kind: Protocol = "ssh"): ConnectionNode {
  return setProtocol(
    { kind: "connection", id: newId(), name: "", protocol: kind, ssh: newSshConfig() },
    kind,
  );
}

function webAddress(host: string, port?: number | null): string {
  if (port === 443) return `https://${host}`;
  if (port !== undefined && port !== null && port !== 80) return `http://${host}:${port}`;
  return `http://${host}`;
}

/** The node with a scanned host (and port) filled in. */
export function prefillConnection(
  node: ConnectionNode,
  host: string,
  port?: number | null,
): ConnectionNode {
  const out: ConnectionNode = { ...node, name: node.name ? node.name : host };
  const kind = kindOf(node);
  const destination = kind?.destination;
  switch (destination) {
    case "address": {
      const key = (kind as ConnectionKind).part;
      const part = { ...((out[key] as object | undefined) ?? newPart(key)) } as Record<
        string,
        unknown
      >;
      part.host = host;
      if (port !== undefined && port !== null) part.port = port;
      (out as Record<string, unknown>)[key] = part;
      break;
    }
    case "url":
      out.web = { ...(out.web ?? newWebConfig()), url: webAddress(host, port) };
      break;
    case "local":
    case undefined:
      break;
    default:
      destination satisfies never;
  }
  return out;
}

/** The database part for another engine; a default port follows the engine, a custom one stays. */
export function switchDbEngine(part: DbPart, engine: DbEngine): DbPart {
  const port = part.port === dbEngine(part.engine).port ? dbEngine(engine).port : part.port;
  return { ...part, engine, port };
}
