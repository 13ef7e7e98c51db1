// Jump-host chains: which SSH connections a connection is reached through, and the nested
// "jump" record the openers receive.
import { kindOf } from "./kinds";
import type { ConnectionNode, Jump, ProjectsHolder, Secret, TreeNode } from "./types";

export const kMaxJumpHops = 3;

/** A chain that cannot be used; `message` is the Portuguese source text. */
export class JumpChainError extends Error {
  readonly values: Record<string, string | number>;
  constructor(message: string, values: Record<string, string | number> = {}) {
    super(message);
    this.name = "JumpChainError";
    this.values = values;
  }
}

export function jumpHostIdOf(node: ConnectionNode): string | undefined {
  return kindOf(node)?.jumpHostId(node);
}

function* connectionsIn(nodes: readonly unknown[]): Generator<ConnectionNode> {
  for (const n of nodes as TreeNode[]) {
    if (!n || typeof n !== "object") continue;
    if (n.kind === "connection") yield n;
    else if (n.kind === "folder" && Array.isArray(n.children)) yield* connectionsIn(n.children);
  }
}

/** Every connection of every project, in project order, depth first. */
export function* allConnections(ws: ProjectsHolder): Generator<ConnectionNode> {
  for (const p of ws.projects) yield* connectionsIn(p.nodes);
}

export function findConnection(ws: ProjectsHolder, id: string): ConnectionNode | undefined {
  for (const c of allConnections(ws)) if (c.id === id) return c;
  return undefined;
}

/** The hops, nearest to the target first; throws a JumpChainError. */
export function resolveJumpChain(ws: ProjectsHolder, node: ConnectionNode): ConnectionNode[] {
  const visited = new Set<string>([node.id]);
  const hops: ConnectionNode[] = [];
  let next = jumpHostIdOf(node);
  while (next) {
    if (visited.has(next))
      throw new JumpChainError("Os jump hosts formam um laço (uma conexão passa por ela mesma).");
    if (hops.length >= kMaxJumpHops)
      throw new JumpChainError("Cadeia de jump hosts longa demais (máximo {n}).", {
        n: kMaxJumpHops,
      });
    const hop = findConnection(ws, next);
    if (!hop)
      throw new JumpChainError("O jump host desta conexão foi apagado. Escolha outro em Avançado.");
    if ((hop.protocol ?? "ssh") !== "ssh" || !hop.ssh)
      throw new JumpChainError("O jump host {nome} não é uma conexão SSH.", { nome: hop.name });
    visited.add(next);
    hops.push(hop);
    next = hop.ssh.jumpHostId;
  }
  return hops;
}

/** The node with its "jump" chain: the nearest hop outermost, the farthest nested deepest. */
export function withJumpChain(
  ws: ProjectsHolder,
  node: ConnectionNode,
  secrets?: Readonly<Record<string, Secret>>,
): ConnectionNode {
  const hops = resolveJumpChain(ws, node);
  if (hops.length === 0) return node;
  let j: Jump | undefined;
  for (let i = hops.length - 1; i >= 0; i--) {
    const hop = hops[i] as ConnectionNode;
    const { jump: _old, ...rest } = hop;
    const connection: ConnectionNode = rest as ConnectionNode;
    if (j) connection.jump = j;
    const next: Jump = { connection };
    const secret = secrets?.[hop.id];
    if (secret) next.secret = secret;
    j = next;
  }
  return { ...node, jump: j };
}

export function jumpOf(
  ws: ProjectsHolder,
  node: ConnectionNode,
  secrets?: Readonly<Record<string, Secret>>,
): Jump | null {
  return withJumpChain(ws, node, secrets).jump ?? null;
}

/** SSH connections that may serve as this connection's jump host. */
export function jumpHostCandidates(ws: ProjectsHolder, ownId: string): ConnectionNode[] {
  const out: ConnectionNode[] = [];
  for (const c of allConnections(ws)) {
    if ((c.protocol ?? "ssh") !== "ssh" || !c.ssh || c.id === ownId) continue;
    try {
      if (resolveJumpChain(ws, c).some((h) => h.id === ownId)) continue;
    } catch {
      continue;
    }
    out.push(c);
  }
  return out;
}
