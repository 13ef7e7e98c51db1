import { describe, expect, it } from "vitest";
import { newConnection } from "./defaults";
import { needsPassword } from "./password";
import { validateConnection } from "./validate";
import type { ConnectionNode } from "./types";

function with_(kind: ConnectionNode["protocol"], part: Record<string, unknown>): ConnectionNode {
  const n = newConnection(kind);
  const key = kind === "sftp" ? "ssh" : (kind as string);
  (n as Record<string, unknown>)[key] = { ...(n[key] as object), ...part };
  return n;
}

describe("validateConnection", () => {
  const rows: Array<[string, ConnectionNode, string | null]> = [
    ["ssh no host", with_("ssh", { host: "  " }), "Informe o host."],
    ["ssh no user", with_("ssh", { host: "h" }), "Informe o usuário."],
    ["ssh port 0", with_("ssh", { host: "h", username: "u", port: 0 }), "Porta inválida."],
    ["ssh port 70000", with_("ssh", { host: "h", username: "u", port: 70000 }), "Porta inválida."],
    ["ssh port 2.5", with_("ssh", { host: "h", username: "u", port: 2.5 }), "Porta inválida."],
    [
      "ssh key path",
      with_("sftp", { host: "h", username: "u", auth: { method: "privateKey", keyPath: " " } }),
      "Selecione o arquivo da chave privada.",
    ],
    ["ssh ok", with_("ssh", { host: "h", username: "u" }), null],
    ["ftp no host", with_("ftp", {}), "Informe o host."],
    ["vnc port", with_("vnc", { host: "v", port: 0 }), "Porta inválida."],
    ["telnet ok", with_("telnet", { host: "t" }), null],
    ["web empty", with_("web", { url: " " }), "Informe o endereço."],
    ["web bad", with_("web", { url: "http://a b" }), "Endereço inválido."],
    ["web ftp scheme", with_("web", { url: "ftp://x" }), "Use um endereço http:// ou https://."],
    ["web bare host", with_("web", { url: "router.local" }), null],
    ["wsl always", with_("wsl", {}), null],
    ["shell", with_("shell", { program: "" }), "Informe o programa do terminal."],
    ["sqlite", with_("db", { engine: "sqlite", file: " " }), "Escolha o arquivo do banco."],
    ["db user", with_("db", { host: "d" }), "Informe o usuário."],
    ["mongodb no user ok", with_("db", { engine: "mongodb", host: "d", port: 27017 }), null],
    ["serial port", with_("serial", {}), "Escolha a porta serial."],
    ["serial baud 0", with_("serial", { port: "/dev/ttyS0", baudRate: 0 }), "Velocidade inválida."],
  ];
  it.each(rows)("%s", (_n, node, want) => expect(validateConnection(node)).toBe(want));
});

describe("needsPassword", () => {
  const rows: Array<[string, ConnectionNode, boolean]> = [
    ["ssh password", with_("ssh", {}), true],
    ["ssh agent", with_("ssh", { auth: { method: "agent" } }), false],
    ["ftp anonymous", with_("ftp", { username: " " }), false],
    ["ftp user", with_("ftp", { username: "u" }), true],
    ["rdp user", with_("rdp", { username: "u" }), true],
    ["vnc", with_("vnc", {}), true],
    ["vnc no password", with_("vnc", { noPassword: true }), false],
    ["sqlite", with_("db", { engine: "sqlite", username: "u" }), false],
    ["db user", with_("db", { username: "u" }), true],
    ["telnet", with_("telnet", {}), false],
    ["web", with_("web", {}), false],
  ];
  it.each(rows)("%s", (_n, node, want) => expect(needsPassword(node)).toBe(want));
});
