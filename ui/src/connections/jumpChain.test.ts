import { describe, expect, it } from "vitest";
import { newConnection } from "./defaults";
import { jumpHostCandidates, jumpOf, resolveJumpChain, withJumpChain } from "./jumpChain";
import type { ConnectionNode, ProjectsHolder } from "./types";

function ssh(id: string, jumpHostId?: string): ConnectionNode {
  const n = newConnection("ssh");
  return {
    ...n,
    id,
    name: id,
    ssh: { ...n.ssh!, host: `${id}.lan`, username: "u", ...(jumpHostId ? { jumpHostId } : {}) },
  };
}
const ws = (...nodes: ConnectionNode[]): ProjectsHolder => ({
  projects: [
    { nodes: nodes.slice(0, 1) },
    { nodes: [{ kind: "folder", id: "f", name: "f", children: nodes.slice(1) }] },
  ],
});
const ids = (hops: ConnectionNode[]) => hops.map((h) => h.id);

describe("resolveJumpChain", () => {
  it("resolves three hops, nearest first, across projects and folders", () => {
    const w = ws(ssh("A", "B"), ssh("B", "C"), ssh("C", "D"), ssh("D"));
    expect(ids(resolveJumpChain(w, ssh("A", "B")))).toEqual(["B", "C", "D"]);
  });
  const failures: Array<[string, ConnectionNode[], string]> = [
    [
      "four hops",
      [ssh("A", "B"), ssh("B", "C"), ssh("C", "D"), ssh("D", "E"), ssh("E")],
      "Cadeia de jump hosts longa demais (máximo {n}).",
    ],
    [
      "loop",
      [ssh("A", "B"), ssh("B", "A")],
      "Os jump hosts formam um laço (uma conexão passa por ela mesma).",
    ],
    [
      "deleted",
      [ssh("A", "gone")],
      "O jump host desta conexão foi apagado. Escolha outro em Avançado.",
    ],
    [
      "not ssh",
      [ssh("A", "W"), { ...newConnection("web"), id: "W", name: "painel" }],
      "O jump host {nome} não é uma conexão SSH.",
    ],
    [
      "sftp hop",
      [ssh("A", "S"), { ...ssh("S"), protocol: "sftp" }],
      "O jump host {nome} não é uma conexão SSH.",
    ],
  ];
  it.each(failures)("%s fails", (_n, nodes, message) => {
    expect(() => resolveJumpChain(ws(...nodes), nodes[0]!)).toThrow(message);
  });
  it("names the hop that is not SSH", () => {
    try {
      resolveJumpChain(
        ws(ssh("A", "W"), { ...newConnection("web"), id: "W", name: "painel" }),
        ssh("A", "W"),
      );
    } catch (e) {
      expect((e as { values: object }).values).toEqual({ nome: "painel" });
    }
  });
  it("follows the jump host of rdp, vnc and db parts but not of web", () => {
    const w = ws(ssh("H"));
    const rdp = newConnection("rdp");
    rdp.rdp = { ...rdp.rdp!, jumpHostId: "H" };
    expect(ids(resolveJumpChain(w, rdp))).toEqual(["H"]);
    const web = newConnection("web");
    web.ssh = { ...web.ssh!, jumpHostId: "H" };
    expect(jumpOf(w, web)).toBeNull();
    expect(jumpOf(w, ssh("X"))).toBeNull();
  });
});

describe("withJumpChain", () => {
  it("nests the farthest hop deepest and adds only known secrets", () => {
    const w = ws(ssh("T", "H1"), ssh("H1", "H2"), ssh("H2"));
    const target = ssh("T", "H1");
    const out = withJumpChain(w, target, { H2: { password: "" } });
    expect(out.jump?.connection.id).toBe("H1");
    expect(out.jump).not.toHaveProperty("secret");
    expect(out.jump?.connection.jump?.connection.id).toBe("H2");
    expect(out.jump?.connection.jump?.secret).toEqual({ password: "" });
    expect(out.jump?.connection.jump?.connection).not.toHaveProperty("jump");
    expect(target).not.toHaveProperty("jump");
    expect(withJumpChain(w, ssh("H2"))).toEqual(ssh("H2"));
  });
});

describe("jumpHostCandidates", () => {
  it("leaves out itself, chains through itself, broken chains and non-SSH kinds", () => {
    const w = ws(ssh("A"), ssh("B", "A"), ssh("C", "B"), ssh("D", "gone"), ssh("E"), {
      ...ssh("F"),
      protocol: "sftp",
    });
    expect(ids(jumpHostCandidates(w, "A"))).toEqual(["E"]);
    expect(ids(jumpHostCandidates(w, "new"))).toEqual(["A", "B", "C", "E"]);
  });
});
