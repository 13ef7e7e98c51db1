// The check before saving. Messages are the Portuguese source texts; screens translate them.
import { type ConnectionFault, kindOf } from "./kinds";
import type { ConnectionNode } from "./types";

export { isValidPort } from "./rules";
export type { ConnectionFault };

/** The first failing check, with the editor tab that holds its field; null when none fails. */
export function checkConnection(node: ConnectionNode): ConnectionFault | null {
  return kindOf(node)?.check(node) ?? null;
}

/** The first failing check's message, or null when the node may be saved. */
export function validateConnection(node: ConnectionNode): string | null {
  return checkConnection(node)?.message ?? null;
}
