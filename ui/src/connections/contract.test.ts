// The records the page hands to the back end's openers, checked against a golden file that
// the C++ record readers read too (tests/records/ui_records_test.cpp). Set
// PALLWYN_UPDATE_GOLDEN=1 to rewrite the file after an intended change.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { newConnection } from "./defaults";
import { withJumpChain } from "./jumpChain";
import { normalizeConnection } from "./normalize";
import { newTunnel } from "./tunnels";
import type { ConnectionNode, Protocol } from "./types";

const here = dirname(fileURLToPath(import.meta.url));
const kGolden = resolve(here, "../../../tests/records/fixtures/ui_connection_records.json");

// Fixed ids, so the file only changes when the records do.
function node(kind: Protocol, id: string, patch: Record<string, unknown> = {}): ConnectionNode {
  const n = { ...newConnection(kind), id, name: ` ${id} ` } as Record<string, unknown>;
  for (const [k, v] of Object.entries(patch)) {
    n[k] = typeof v === "object" && v && !Array.isArray(v) ? { ...(n[k] as object), ...v } : v;
  }
  return n as ConnectionNode;
}

function records() {
  const farthest = normalizeConnection(
    node("ssh", "hop-2", {
      ssh: { host: " far.example ", username: " root ", auth: { method: "agent" } },
    }),
  );
  const nearest = normalizeConnection(
    node("ssh", "hop-1", {
      ssh: {
        host: "near.example",
        username: "jump",
        port: 2222,
        jumpHostId: "hop-2",
        auth: {
          method: "privateKey",
          keyPath: "~/.ssh/id_ed25519",
          certPath: "~/.ssh/id_ed25519-cert.pub",
        },
      },
    }),
  );
  const target = node("ssh", "target", {
    ssh: { host: "10.0.0.5", username: "app", jumpHostId: "hop-1" },
    files: { remoteDir: " ~/www ", localDir: "" },
    commands: [{ id: "c1", name: " up ", command: "uptime\r\n", run: true }],
    notes: "",
  });
  const ws = {
    projects: [
      { nodes: [farthest, { kind: "folder", id: "f", name: "F", children: [nearest, target] }] },
    ],
  };
  const chained = withJumpChain(ws, normalizeConnection(target), { "hop-2": { password: "" } });
  const plain: ConnectionNode[] = [
    node("sftp", "sftp-1", { ssh: { host: "files.example", username: "u" } }),
    node("ftp", "ftp-1", {
      ftp: { host: " ftp.example ", username: "", security: "implicit", port: 990 },
    }),
    node("telnet", "telnet-1", { telnet: { host: " sw1 " } }),
    node("shell", "shell-1", { shell: { program: "bash", args: "-l", startDir: "/tmp" } }),
    node("serial", "serial-1", {
      serial: {
        port: "/dev/ttyUSB0",
        baudRate: 115200,
        parity: "even",
        enter: "crlf",
        localEcho: true,
      },
    }),
    node("wsl", "wsl-1", { wsl: { distro: "Debian", user: " ", startDir: " ~ " } }),
    node("rdp", "rdp-1", {
      rdp: { host: "win", username: "adm", domain: " ", jumpHostId: "hop-1" },
    }),
    node("vnc", "vnc-1", { vnc: { host: "vnc", noPassword: true } }),
    node("db", "db-1", { db: { host: " pg ", username: " app ", database: " ", authSource: "" } }),
    node("web", "web-1", {
      web: { url: " http://panel ", actions: [{ id: "a", name: "", code: "javascript:alert(1)" }] },
    }),
  ].map(normalizeConnection);
  const tunnel = { ...newTunnel("target"), id: "t1", name: "db", folderId: null };
  return {
    sshOpenArgs: {
      sessionId: "s1",
      connection: chained,
      tunnels: [tunnel],
      cols: 80,
      rows: 24,
      secret: { password: "typed" },
    },
    connections: [chained, ...plain],
    tunnel,
  };
}

describe("records for the back end", () => {
  it("match the golden file the C++ readers read", () => {
    const text = `${JSON.stringify(records(), null, 2)}\n`;
    if (process.env.PALLWYN_UPDATE_GOLDEN === "1") writeFileSync(kGolden, text);
    expect(existsSync(kGolden)).toBe(true);
    expect(readFileSync(kGolden, "utf8")).toBe(text);
  });
});
