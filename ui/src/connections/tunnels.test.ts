import { describe, expect, it } from "vitest";
import { newTunnel, tunnelSummary, validateTunnel } from "./tunnels";
import type { Tunnel } from "./types";

const t = (patch: Partial<Tunnel>): Tunnel => ({ ...newTunnel("c1"), name: "db", ...patch });

describe("validateTunnel", () => {
  const rows: Array<[string, Tunnel, string | null]> = [
    ["name", t({ name: " " }), "Informe um nome para o túnel."],
    [
      "connection",
      t({ sshConnectionId: "" }),
      "Escolha a conexão SSH que vai transportar o túnel.",
    ],
    ["bind host", t({ bindHost: " " }), "Informe o endereço de escuta."],
    ["bind port", t({ bindPort: 0 }), "Porta de escuta inválida (1–65535)."],
    ["dest host", t({ destHost: undefined }), "Informe o host de destino."],
    ["dest port", t({ destPort: 65536 }), "Porta de destino inválida (1–65535)."],
    [
      "dynamic needs no destination",
      t({ kind: "dynamic", destHost: undefined, destPort: undefined }),
      null,
    ],
    ["ok", t({}), null],
  ];
  it.each(rows)("%s", (_n, tunnel, want) => expect(validateTunnel(tunnel)).toBe(want));
});

describe("tunnelSummary", () => {
  it.each([
    [t({}), "-L 127.0.0.1:8080 → 127.0.0.1:80"],
    [
      t({ kind: "remote", bindHost: "0.0.0.0", bindPort: 9000, destHost: "pc", destPort: 3000 }),
      "-R 0.0.0.0:9000 → pc:3000",
    ],
    [t({ kind: "dynamic", bindPort: 1080 }), "-D 127.0.0.1:1080 (SOCKS5)"],
  ])("%#", (tunnel, want) => expect(tunnelSummary(tunnel)).toBe(want));
  it("starts new tunnels with the defaults", () => {
    expect(newTunnel("x")).toMatchObject({
      kind: "local",
      sshConnectionId: "x",
      bindHost: "127.0.0.1",
      bindPort: 8080,
      destHost: "127.0.0.1",
      destPort: 80,
      startWithConnection: false,
      name: "",
    });
  });
});
