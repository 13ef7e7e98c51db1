import { describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import {
  changed,
  driveName,
  prepareSave,
  secretOps,
  shortVersion,
  shouldStoreKey,
  tabsFor,
  tunnelsToSave,
  type SecretInputs,
} from "./editorLogic";

const inputs = (patch: Partial<SecretInputs> = {}): SecretInputs => ({
  password: "",
  passphrase: "",
  clearPassword: false,
  clearPassphrase: false,
  storeKeyInVault: null,
  storeKeyTouched: false,
  useFileAgain: false,
  status: null,
  ...patch,
});
const ssh = (patch: Partial<NonNullable<ConnectionNode["ssh"]>> = {}): ConnectionNode => {
  const n = newConnection("ssh");
  return { ...n, ssh: { ...n.ssh!, host: " srv ", username: "u", ...patch } };
};

describe("editor tabs", () => {
  it.each([
    ["ssh", 7],
    ["sftp", 4],
    ["ftp", 3],
    ["rdp", 2],
    ["web", 1],
    ["telnet", 4],
    ["serial", 3],
  ] as const)("%s has %i tabs", (kind, n) => expect(tabsFor(newConnection(kind))).toHaveLength(n));
  it("a SQLite database has no advanced tab", () => {
    const db = newConnection("db");
    expect(tabsFor({ ...db, db: { ...db.db!, engine: "sqlite" } })).toEqual([
      "general",
      "commands",
    ]);
  });
});

describe("changed rule and secrets", () => {
  it("enables saving on an existing connection only after a change or a typed password", () => {
    const node = ssh();
    const baseline = JSON.stringify({ node, tunnels: [] });
    expect(changed(baseline, node, [], inputs(), false)).toBe(false);
    expect(changed(baseline, node, [], inputs({ password: "x" }), false)).toBe(true);
    expect(changed(baseline, { ...node, name: "n" }, [], inputs(), false)).toBe(true);
    expect(changed(baseline, node, [], inputs(), true)).toBe(true);
  });
  it("sends clear for the password only when its removal is checked", () => {
    const ops = secretOps(ssh(), inputs({ clearPassword: true, status: { hasPassword: true } }));
    expect(ops).toEqual({
      password: { op: "clear" },
      passphrase: { op: "keep" },
      privateKey: { op: "keep" },
    });
    expect(secretOps(ssh(), inputs({ password: "p" })).password).toEqual({ op: "set", value: "p" });
  });
  it("clears a held key when the method changes or the file is used again, and stores it again", () => {
    const held = { hasPrivateKey: true };
    expect(secretOps(ssh(), inputs({ status: held })).privateKey).toEqual({ op: "clear" });
    const key = ssh({ auth: { method: "privateKey", keyPath: "~/.ssh/id" } });
    expect(secretOps(key, inputs({ status: held })).privateKey).toEqual({ op: "keep" });
    expect(secretOps(key, inputs({ status: held, useFileAgain: true })).privateKey).toEqual({
      op: "clear",
    });
    expect(shouldStoreKey(key, inputs({ status: held, storeKeyInVault: true }))).toBe(false);
    expect(
      shouldStoreKey(key, inputs({ status: held, storeKeyInVault: true, useFileAgain: true })),
    ).toBe(true);
    expect(shouldStoreKey(ssh(), inputs({ storeKeyInVault: true }))).toBe(false);
  });
});

describe("prepareSave", () => {
  const ws = { projects: [{ nodes: [] as unknown[] }] };
  const label = (s: string) => s;
  it("names a nameless connection after its host, distribution or kind", () => {
    const r = prepareSave(ws, ssh(), false, label);
    expect(r).toMatchObject({ ok: true, node: { name: "srv", ssh: { host: "srv" } } });
    expect(prepareSave(ws, newConnection("wsl"), false, label)).toMatchObject({
      ok: true,
      node: { name: "WSL" },
    });
    const shell = newConnection("shell");
    expect(prepareSave(ws, { ...shell, shell: { program: "///" } }, false, label)).toMatchObject({
      ok: true,
      node: { name: "Terminal local" },
    });
  });
  it("sends each failure to its tab", () => {
    expect(
      prepareSave(ws, ssh({ auth: { method: "privateKey", keyPath: "" } }), false, label),
    ).toMatchObject({ ok: false, tab: "auth" });
    expect(prepareSave(ws, ssh({ host: "" }), false, label)).toMatchObject({
      ok: false,
      tab: "general",
      message: "Informe o host.",
    });
    expect(prepareSave(ws, ssh(), true, label)).toMatchObject({ ok: false, tab: "tunnels" });
    expect(prepareSave(ws, ssh({ jumpHostId: "gone" }), false, label)).toMatchObject({
      ok: false,
      tab: "advanced",
      message: "O jump host desta conexão foi apagado. Escolha outro em Avançado.",
    });
  });
  it("keeps tunnels only for SSH and points them at the connection", () => {
    const t = {
      id: "t",
      name: "t",
      kind: "local" as const,
      sshConnectionId: "old",
      bindHost: "h",
      bindPort: 1,
    };
    const telnet = { ...ssh(), protocol: "telnet" as const };
    expect(tunnelsToSave(telnet, [t])).toEqual([]);
    expect(tunnelsToSave({ ...ssh(), id: "me" }, [t])[0]?.sshConnectionId).toBe("me");
    expect(driveName("dados-é 2024!")).toBe("DADOS-2");
  });
});

describe("the database test's short version", () => {
  it.each([
    [
      "PostgreSQL 15.18 (Debian 15.18-0+deb12u1) on x86_64-pc-linux-gnu, compiled by gcc 12.2.0, 64-bit",
      "PostgreSQL 15.18",
    ],
    ["10.11.6-MariaDB-0+deb12u1", "10.11.6-MariaDB-0+deb12u1"],
    ["Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64)", "Microsoft SQL Server 2022"],
    ["MongoDB 7.0.2", "MongoDB 7.0.2"],
    ["db.lan", "db.lan"],
    ["x".repeat(100), `${"x".repeat(40)}…`],
  ])("%s → %s", (full, short) => expect(shortVersion(full)).toBe(short));
});
