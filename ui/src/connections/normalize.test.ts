import { describe, expect, it } from "vitest";
import { newConnection } from "./defaults";
import { normalizeConnection, normalizeWebActions } from "./normalize";

describe("normalizeConnection", () => {
  it("trims hosts and users and drops empty optional texts", () => {
    const n = newConnection("rdp");
    n.ssh = { ...n.ssh!, host: " h ", username: " u " };
    n.rdp = { ...n.rdp!, host: " r ", username: " a ", domain: "  " };
    n.db = { ...newConnection("db").db!, host: " d ", database: " ", file: " f ", authSource: "" };
    n.wsl = { distro: " Debian ", user: " ", startDir: " ~ " };
    n.telnet = { host: " t ", port: 23 };
    n.files = { remoteDir: " ", localDir: "" };
    n.serial = { ...newConnection("serial").serial!, port: " /dev/ttyS0 " };
    n.notes = "";
    const out = normalizeConnection(n);
    expect(out.ssh).toMatchObject({ host: "h", username: "u" });
    expect(out.rdp).toMatchObject({ host: "r", username: "a" });
    expect(out.rdp).not.toHaveProperty("domain");
    expect(out.db).toMatchObject({ host: "d", file: "f" });
    expect(out.db).not.toHaveProperty("database");
    expect(out.db).not.toHaveProperty("authSource");
    expect(out.wsl).toEqual({ distro: " Debian ", startDir: "~" });
    expect(out.telnet?.host).toBe("t");
    expect(out).not.toHaveProperty("files");
    expect(out).not.toHaveProperty("notes");
    expect(out.serial?.port).toBe(" /dev/ttyS0 "); // saved as typed
    expect(n.rdp?.domain).toBe("  "); // the input is not changed
  });

  it("keeps commands with a text, names trimmed", () => {
    const n = newConnection("ssh");
    n.commands = [
      { id: "1", name: " a ", command: "ls\r\n", run: true },
      { id: "2", name: "b", command: "\r\n\n", run: true },
    ];
    expect(normalizeConnection(n).commands).toEqual([
      { id: "1", name: "a", command: "ls\r\n", run: true },
    ]);
    n.commands = [{ id: "2", name: "b", command: " \n", run: false }];
    expect(normalizeConnection(n)).not.toHaveProperty("commands");
  });

  it("keeps one of two start folders", () => {
    const n = { ...newConnection("ssh"), files: { remoteDir: " ~/www ", localDir: " " } };
    expect(normalizeConnection(n).files).toEqual({ remoteDir: "~/www" });
  });
});

describe("web actions", () => {
  it("drops empty scripts and names unnamed ones by position", () => {
    const got = normalizeWebActions([
      { id: "a", name: " first ", code: "alert(1)" },
      { id: "b", name: "", code: "  javascript:  " },
      { id: "c", name: "", code: "javascript:alert(%22x%22)", everyMinutes: 0 },
      { id: "d", name: "", code: "x = '%ZZ'", everyMinutes: 20000 },
      { id: "e", name: "", code: "a %41 b", everyMinutes: 2.6 },
    ]);
    expect(got).toEqual([
      { id: "a", name: "first", code: "alert(1)" },
      { id: "c", name: "Ação 2", code: 'alert("x")' },
      { id: "d", name: "Ação 3", code: "x = '%ZZ'", everyMinutes: 10080 },
      { id: "e", name: "Ação 4", code: "a %41 b", everyMinutes: 3 },
    ]);
  });
  it("drops the list when nothing is left", () => {
    const n = newConnection("web");
    n.web = {
      ...n.web!,
      url: " http://x ",
      actions: [{ id: "1", name: "n", code: "javascript:" }],
    };
    const out = normalizeConnection(n);
    expect(out.web).toEqual({ url: "http://x", ignoreCertErrors: false });
  });
});
