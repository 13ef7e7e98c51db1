// The host a connection reaches, for the tree's network tools (ping, route, port check).
import { kindOf } from "../connections/kinds";
import type { ConnectionNode } from "../connections/types";

export function hostOf(c: ConnectionNode): { host: string; port?: number } | null {
  return kindOf(c)?.host(c) ?? null;
}

/** The ports the port check starts with: the connection's own, then its kind's usual ones. */
export function portList(c: ConnectionNode): number[] {
  const own = hostOf(c)?.port;
  const out: number[] = [];
  for (const p of [own, ...(kindOf(c)?.usualPorts ?? [])]) {
    if (typeof p === "number" && p > 0 && !out.includes(p)) out.push(p);
  }
  return out;
}
