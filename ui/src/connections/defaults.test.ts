import { describe, expect, it } from "vitest";
import { newConnection, prefillConnection, setProtocol, switchDbEngine } from "./defaults";
import { protocolCatalogue, protocolInfo, protocolOf } from "./catalogue";
import type { DbPart } from "./types";

describe("new connections and kind switching", () => {
  it("gives every new node an SSH part and the part of its own kind", () => {
    for (const p of protocolCatalogue) {
      const node = newConnection(p.id);
      expect(node.kind).toBe("connection");
      expect(node.protocol).toBe(p.id);
      expect(node.ssh).toBeDefined();
      const key = p.id === "sftp" ? "ssh" : p.id;
      expect(node[key], p.id).toBeDefined();
    }
    const telnet = newConnection("telnet");
    expect(telnet.telnet).toEqual({ host: "", port: 23, connectTimeoutSecs: 15 });
    expect(telnet.ssh?.keepaliveSecs).toBe(30);
    expect(newConnection().id).not.toBe(newConnection().id);
  });

  it("keeps what was typed when switching back and forth", () => {
    let node = newConnection("ssh");
    node = { ...node, ssh: { ...node.ssh!, host: "h1", username: "u" } };
    node = setProtocol(node, "rdp");
    expect(node.rdp?.port).toBe(3389);
    node = setProtocol(node, "ssh");
    expect(node.ssh?.host).toBe("h1");
    expect(node.rdp).toBeDefined();
  });

  it("reads an absent kind as ssh and falls back to the first entry", () => {
    expect(protocolOf({})).toBe("ssh");
    expect(protocolInfo("nope").id).toBe("ssh");
    expect(protocolInfo("db").tabKind).toBe("db");
  });
});

describe("prefillConnection", () => {
  const rows: Array<[number | undefined, string]> = [
    [443, "https://10.0.0.5"],
    [8080, "http://10.0.0.5:8080"],
    [80, "http://10.0.0.5"],
    [undefined, "http://10.0.0.5"],
  ];
  it.each(rows)("web port %s gives %s", (port, url) => {
    const node = prefillConnection(newConnection("web"), "10.0.0.5", port);
    expect(node.web?.url).toBe(url);
    expect(node.name).toBe("10.0.0.5");
  });
  it("fills host and port of host kinds and keeps a given name", () => {
    const node = prefillConnection({ ...newConnection("rdp"), name: "kept" }, "srv", 3390);
    expect(node.rdp).toMatchObject({ host: "srv", port: 3390 });
    expect(node.name).toBe("kept");
    const sftp = prefillConnection(newConnection("sftp"), "s", undefined);
    expect(sftp.ssh).toMatchObject({ host: "s", port: 22 });
  });
});

describe("switchDbEngine", () => {
  const base = newConnection("db").db as DbPart;
  it.each([
    ["postgres", 5432, "mysql", 3306],
    ["postgres", 6543, "mysql", 6543],
    ["postgres", 5432, "sqlite", 0],
    ["mariadb", 3306, "mongodb", 27017],
    ["mysql", 3307, "sqlserver", 3307],
  ] as const)("%s on %i to %s gives %i", (from, port, engine, want) => {
    const got = switchDbEngine({ ...base, engine: from, port }, engine);
    expect(got).toMatchObject({ engine, port: want });
  });
});
