import { describe, expect, it } from "vitest";
import { newConnection, newSerialConfig } from "./defaults";
import {
  connectionSummary,
  defaultConnectionName,
  defaultNameHint,
  normalizeWebUrl,
  serialSummary,
} from "./summary";
import type { ConnectionNode } from "./types";

const node = (kind: ConnectionNode["protocol"], patch: Partial<ConnectionNode>) => {
  const n = newConnection(kind);
  for (const [k, v] of Object.entries(patch)) {
    (n as Record<string, unknown>)[k] = { ...(n[k] as object), ...(v as object) };
  }
  return n;
};

describe("connectionSummary", () => {
  const rows: Array<[string, ConnectionNode, string]> = [
    ["ssh", node("ssh", { ssh: { host: "h", username: "u", port: 2222 } as never }), "u@h:2222"],
    ["ftp anonymous", node("ftp", { ftp: { host: "f" } as never }), "anônimo@f:21"],
    [
      "rdp with domain",
      node("rdp", { rdp: { host: "w", username: "adm", domain: "CORP" } as never }),
      "CORP\\adm@w:3389",
    ],
    ["rdp no user", node("rdp", { rdp: { host: "w" } as never }), "w:3389"],
    ["wsl default", node("wsl", {}), "WSL (padrão)"],
    [
      "wsl user",
      node("wsl", { wsl: { distro: "Debian", user: "root" } as never }),
      "WSL Debian · root",
    ],
    ["telnet", node("telnet", { telnet: { host: "sw1" } as never }), "telnet://sw1:23"],
    ["shell", node("shell", { shell: { program: "zsh", args: "" } as never }), "zsh"],
    [
      "serial",
      node("serial", { serial: { port: "/dev/ttyUSB0" } as never }),
      "/dev/ttyUSB0 · 9600 8N1",
    ],
    ["vnc", node("vnc", { vnc: { host: "v" } as never }), "vnc://v:5900"],
    [
      "db",
      node("db", { db: { host: "d", username: "app", database: "sales" } as never }),
      "PostgreSQL · app@d:5432/sales",
    ],
    ["db no user", node("db", { db: { host: "d" } as never }), "PostgreSQL · d:5432"],
    [
      "sqlite",
      node("db", { db: { engine: "sqlite", file: "/x/a.db" } as never }),
      "SQLite · /x/a.db",
    ],
    ["web", node("web", { web: { url: "https://x" } as never }), "https://x"],
  ];
  it.each(rows)("%s", (_name, n, want) => expect(connectionSummary(n)).toBe(want));
  it("is empty when the kind's part is absent", () => {
    expect(connectionSummary({ kind: "connection", id: "1", name: "", protocol: "vnc" })).toBe("");
  });
});

describe("serialSummary and normalizeWebUrl", () => {
  it("summarises serial settings", () => {
    expect(serialSummary(newSerialConfig())).toBe("9600 8N1");
    expect(
      serialSummary({
        ...newSerialConfig(),
        baudRate: 115200,
        dataBits: 7,
        parity: "even",
        stopBits: 2,
      }),
    ).toBe("115200 7E2");
    expect(serialSummary({ ...newSerialConfig(), parity: "odd" })).toBe("9600 8O1");
  });
  it.each([
    ["  example.com ", "http://example.com"],
    ["HTTPS://a", "HTTPS://a"],
    ["git+ssh://x", "git+ssh://x"],
    ["", ""],
    ["a:b", "http://a:b"],
  ])("%j → %j", (input, want) => expect(normalizeWebUrl(input)).toBe(want));
});

describe("defaultConnectionName", () => {
  const rows: Array<[string, ConnectionNode, string]> = [
    ["ssh host trimmed", node("ssh", { ssh: { host: " h1 " } as never }), "h1"],
    [
      "web host with port",
      node("web", { web: { url: "10.1.1.1:8443/x" } as never }),
      "10.1.1.1:8443",
    ],
    ["web unparsable", node("web", { web: { url: " http:// bad" } as never }), "http:// bad"],
    ["wsl empty", node("wsl", {}), "WSL"],
    ["wsl distro", node("wsl", { wsl: { distro: "Ubuntu" } as never }), "Ubuntu"],
    ["serial", node("serial", { serial: { port: " COM3 " } as never }), "COM3"],
    [
      "sqlite",
      node("db", { db: { engine: "sqlite", file: "C:\\dados\\loja.db" } as never }),
      "loja.db",
    ],
    [
      "shell exe",
      node("shell", { shell: { program: "C:/Windows/System32/PowerShell.EXE" } as never }),
      "PowerShell",
    ],
    ["db", node("db", { db: { host: " pg " } as never }), "pg"],
  ];
  it.each(rows)("%s", (_n, n, want) => expect(defaultConnectionName(n)).toBe(want));

  it.each([
    ["ssh", node("ssh", {}), "Se vazio, usa o host."],
    ["postgres", node("db", { db: { engine: "postgres" } as never }), "Se vazio, usa o host."],
    [
      "sqlite",
      node("db", { db: { engine: "sqlite" } as never }),
      "Se vazio, usa o nome do arquivo.",
    ],
    ["serial", node("serial", {}), "Se vazio, usa a porta."],
    ["shell", node("shell", {}), "Se vazio, usa o nome do programa."],
    ["wsl", node("wsl", {}), "Se vazio, usa a distribuição."],
  ])("the name field's hint for %s says where the name comes from", (_n, n, hint) =>
    expect(defaultNameHint(n)).toBe(hint),
  );
});
