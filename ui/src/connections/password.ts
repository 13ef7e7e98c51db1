import { kindOf } from "./kinds";
import type { ConnectionNode } from "./types";

/** Whether opening the connection needs a password (typed, or held by the vault). */
export function needsPassword(node: ConnectionNode): boolean {
  return kindOf(node)?.needsPassword(node) ?? false;
}
