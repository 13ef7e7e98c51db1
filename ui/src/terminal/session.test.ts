import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { type FakeBridge, installFakeBridge, refusal } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { resetTabMemory, useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { kResetSequence } from "./lines";
import { kFollowTerminalCommand } from "./osc7";
import { TerminalSession, kFollowDelayMs } from "./session";

const flush = async () => {
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
};
const b64 = (s: string) => btoa(s);
const plain = (s: string) => s.replace(/\x1b\[[0-9;?]*[a-zA-Z]|\x1b[78>]/g, "");

function node(id: string, protocol: ConnectionNode["protocol"], part: Record<string, unknown>) {
  const n = newConnection(protocol ?? "ssh");
  return { ...n, id, name: id, ...part } as ConnectionNode;
}

const jump = node("jump", "ssh", {
  ssh: { host: "bastion", port: 22, username: "j", auth: { method: "agent" } },
});
const web = node("web", "ssh", {
  ssh: { host: "web.lan", port: 22, username: "u", auth: { method: "agent" }, jumpHostId: "jump" },
});
const sw = node("sw", "telnet", { telnet: { host: "sw.lan", port: 23 } });
const tty = node("tty", "serial", {
  serial: {
    port: "/dev/ttyS0",
    baudRate: 9600,
    dataBits: 8,
    parity: "none",
    stopBits: 1,
    flowControl: "none",
  },
});
const sh = node("sh", "shell", { shell: { program: "bash", args: "-l" } });

class FakeScreen {
  writes: Array<string | Uint8Array> = [];
  cols = 100;
  rows = 30;
  unparsed: Array<() => void> = [];
  /** For each draw asked for at once: how many writes had been made then. */
  drawnAt: number[] = [];
  drawNow() {
    this.drawnAt.push(this.writes.length);
  }
  write(d: string | Uint8Array, parsed?: () => void) {
    this.writes.push(d);
    if (parsed) this.unparsed.push(parsed);
  }
  /** The emulator takes in everything written so far. */
  parse() {
    const done = this.unparsed;
    this.unparsed = [];
    for (const f of done) f();
  }
  get text() {
    return plain(
      this.writes.map((w) => (typeof w === "string" ? w : new TextDecoder().decode(w))).join(""),
    );
  }
}

describe("terminal sessions", () => {
  let fake: FakeBridge;
  let opens: Array<{ cmd: string; args: Record<string, unknown>; channel: number }>;
  let answer: (cmd: string) => Promise<unknown> | unknown;
  let settings: Record<string, unknown>;
  const store = () => useTabStore.getState();
  const initial = useTabStore.getState();
  const calls = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  // The terminal's channel carries bytes: tag 0 and the output, or tag 1 and "closed" as JSON.
  const send = (
    channel: number,
    message: { type: string; data?: string; [k: string]: unknown },
  ) => {
    const body =
      message.type === "data"
        ? Uint8Array.from(atob(message.data ?? ""), (c) => c.charCodeAt(0))
        : new TextEncoder().encode(JSON.stringify(message));
    const bytes = new Uint8Array(body.length + 1);
    bytes[0] = message.type === "data" ? 0 : 1;
    bytes.set(body, 1);
    fake.channels.get(channel)?.onbytes?.(bytes);
  };

  beforeEach(async () => {
    vi.useFakeTimers();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    localStorage.clear();
    resetTabMemory();
    useTabStore.setState(initial, true);
    opens = [];
    answer = () => null;
    settings = {};
    for (const cmd of ["ssh_open", "local_open", "telnet_open", "serial_open"]) {
      fake.handle(cmd, (args) => {
        const a = args.args as Record<string, unknown>;
        opens.push({ cmd, args: a, channel: (args.onEvent as { __channel: number }).__channel });
        return answer(cmd);
      });
    }
    for (const cmd of ["ssh_write", "ssh_resize", "ssh_output_ack", "ssh_close", "workspace_save"])
      fake.handle(cmd, () => null);
    fake.handle("secret_status", () => ({}));
    fake.handle("local_shells", () => [{ id: "bash", name: "bash", program: "bash", args: "-l" }]);
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        {
          id: "p",
          name: "P",
          nodes: [jump, web, sw, tty, sh],
          tunnels: [
            {
              id: "t1",
              name: "db",
              kind: "local",
              sshConnectionId: "web",
              bindHost: "127.0.0.1",
              bindPort: 5433,
              destHost: "db",
              destPort: 5432,
              startWithConnection: true,
            },
            {
              id: "t2",
              name: "manual",
              kind: "local",
              sshConnectionId: "web",
              bindHost: "127.0.0.1",
              bindPort: 5434,
              destHost: "db",
              destPort: 5432,
            },
          ],
        },
      ],
      settings: { sftp: settings },
    }));
    useWorkspaceStore.setState({ workspace: null });
    await useWorkspaceStore.getState().load();
  });
  afterEach(() => {
    fake.uninstall();
    vi.useRealTimers();
    useUiStore.setState({ toasts: [], promptReq: null, confirmReq: null });
  });

  async function open(id: string) {
    const tabId = (await store().openConnection(id)) as string;
    const screen = new FakeScreen();
    const out: Uint8Array[] = [];
    const notes: string[] = [];
    const s = new TerminalSession(tabId, screen, {
      onOutput: (b) => out.push(b),
      note: (n) => notes.push(n),
    });
    s.sync();
    await flush();
    const tab = () => store().tabs.find((t) => t.id === tabId)!;
    return { tabId, screen, s, out, notes, tab };
  }

  it.each([
    ["web", "ssh_open", "Conectando a web…"],
    ["sw", "telnet_open", "Conectando a sw…"],
    ["tty", "serial_open", "Abrindo tty…"],
    ["sh", "local_open", "Abrindo sh…"],
  ])("%s opens with %s, says %j, and is connected with its size sent", async (id, cmd, line) => {
    const { screen, tab } = await open(id);
    expect(opens.map((o) => o.cmd)).toEqual([cmd]);
    const args = opens[0]!.args;
    expect(args.sessionId).toMatch(/^[0-9a-f-]{36}$/);
    expect(args).toMatchObject({ cols: 100, rows: 30, connection: { id } });
    if (cmd === "ssh_open") {
      expect(Object.keys(args).sort()).toEqual([
        "cols",
        "connection",
        "rows",
        "secret",
        "sessionId",
        "tunnels",
      ]);
      expect(args.secret).toBeNull();
      expect((args.tunnels as Array<{ id: string }>).map((t) => t.id)).toEqual(["t1"]);
      expect((args.connection as ConnectionNode).jump?.connection.id).toBe("jump");
    } else {
      expect(Object.keys(args).sort()).toEqual(["cols", "connection", "rows", "sessionId"]);
    }
    expect(screen.text).toBe(`${line}\r\n`);
    expect(tab()).toMatchObject({ status: "connected", sessionId: args.sessionId });
    expect(calls("ssh_resize")).toEqual([{ sessionId: args.sessionId, cols: 100, rows: 30 }]);
    expect(useTabStore.getState().tabs.filter((t) => t.status === "connected")).toHaveLength(1);
  });

  // The emulator's rows as a terminal shows them: enough of it to see which lines remain.
  function rowsOf(written: string, cols: number): string[] {
    const rows: string[] = [""];
    let y = 0;
    let x = 0;
    const put = (ch: string) => {
      if (x === cols) {
        y++;
        x = 0;
      }
      while (rows.length <= y) rows.push("");
      rows[y] = (rows[y] ?? "").padEnd(x, " ").slice(0, x) + ch + (rows[y] ?? "").slice(x + 1);
      x++;
    };
    for (let i = 0; i < written.length; i++) {
      const c = written[i] as string;
      const csi = /^\x1b\[([0-9;?]*)([a-zA-Z])/.exec(written.slice(i));
      if (csi) {
        const n = Number(csi[1] || 1);
        if (csi[2] === "A") y = Math.max(0, y - n);
        if (csi[2] === "K" && csi[1] === "2") rows[y] = "";
        i += csi[0].length - 1;
      } else if (c === "\x1b") i++;
      else if (c === "\r") x = 0;
      else if (c === "\n") {
        y++;
        while (rows.length <= y) rows.push("");
      } else put(c);
    }
    return rows.filter((r) => r !== "");
  }
  const shown = (screen: FakeScreen) =>
    rowsOf(
      screen.writes.map((w) => (typeof w === "string" ? w : new TextDecoder().decode(w))).join(""),
      screen.cols,
    );

  it.each([
    ["output that comes before the open answers", true, 100],
    ["a session that is quiet at first", false, 100],
    ["a terminal narrower than the line", true, 7],
  ])("takes the opening line away once connected: %s", async (_name, early, cols) => {
    let resolve: (v: null) => void = () => undefined;
    answer = () => new Promise((r) => (resolve = r));
    const tabId = (await store().openConnection("web")) as string;
    const screen = new FakeScreen();
    screen.cols = cols;
    const s = new TerminalSession(tabId, screen, {
      onOutput: () => undefined,
      note: () => undefined,
    });
    s.sync();
    await flush();
    expect(shown(screen).join("")).toBe("Conectando a web…");
    if (early) send(opens[0]!.channel, { type: "data", data: b64("$ ") });
    resolve(null);
    await flush();
    if (!early) send(opens[0]!.channel, { type: "data", data: b64("$ ") });
    await vi.advanceTimersByTimeAsync(50);
    expect(shown(screen)).toEqual(["$ "]);
    s.dispose();
  });

  it("keeps a driver's line breaks in a failure", async () => {
    answer = () =>
      Promise.reject(refusal("other", "port 5432 failed: refused\n\tIs the server running?"));
    const { screen } = await open("web");
    expect(shown(screen)).toEqual([
      "Conectando a web…",
      "Falha: port 5432 failed: refused",
      "\tIs the server running?",
      "Pressione Enter para tentar de novo.",
    ]);
  });

  it("keeps the opening line above a failure", async () => {
    answer = () => Promise.reject(refusal("other", "recusada"));
    const { screen } = await open("web");
    expect(shown(screen)).toEqual([
      "Conectando a web…",
      "Falha: recusada",
      "Pressione Enter para tentar de novo.",
    ]);
  });

  it("draws the first data message at once and the rest of a burst as one write, also handed to the recorder", async () => {
    const { screen, out, tab } = await open("web");
    const ch = opens[0]!.channel;
    await vi.advanceTimersByTimeAsync(100);
    screen.writes = [];
    for (const part of ["a", "b", "c", "\xff"]) send(ch, { type: "data", data: b64(part) });
    expect(screen.writes.map((w) => Array.from(w as Uint8Array))).toEqual([[97]]);
    await vi.advanceTimersByTimeAsync(16);
    expect(screen.writes).toHaveLength(2);
    expect(Array.from(screen.writes[1] as Uint8Array)).toEqual([98, 99, 255]);
    expect(out).toEqual(screen.writes);
    expect(tab().status).toBe("connected");
  });

  it("acknowledges output once the emulator has parsed it, in steps of a mebibyte", async () => {
    const { screen } = await open("web");
    const ch = opens[0]!.channel;
    const sessionId = opens[0]!.args.sessionId;
    const piece = new Uint8Array(1 + 300 * 1024); // tag 0 and 300 KiB of output
    const deliver = async (n: number) => {
      for (let i = 0; i < n; i++) {
        fake.channels.get(ch)?.onbytes?.(piece);
        await vi.advanceTimersByTimeAsync(16);
      }
    };
    await deliver(8);
    expect(calls("ssh_output_ack")).toEqual([]); // written, not parsed yet
    screen.parse();
    expect(calls("ssh_output_ack")).toEqual([
      { sessionId, bytes: 4 * 300 * 1024 },
      { sessionId, bytes: 8 * 300 * 1024 },
    ]);
    // Output of an ended session is not acknowledged: there is nobody to tell.
    await deliver(4);
    send(ch, { type: "closed", reason: null, code: 0 });
    screen.parse();
    expect(calls("ssh_output_ack")).toHaveLength(2);
  });

  it.each([
    [null, 0, "[Sessão encerrada (código 0)] Pressione Enter para reconectar."],
    [null, null, "[Sessão encerrada] Pressione Enter para reconectar."],
    [
      "conexão perdida: reset",
      null,
      "[Sessão encerrada: conexão perdida: reset] Pressione Enter para reconectar.",
    ],
  ])(
    "ends (reason %j, code %j) with its line; only Enter opens again",
    async (reason, code, line) => {
      const { screen, tab, notes, s } = await open("web");
      const first = opens[0]!;
      send(first.channel, { type: "data", data: b64("bye") });
      send(first.channel, { type: "closed", reason, code });
      send(first.channel, { type: "data", data: b64("late") });
      await vi.advanceTimersByTimeAsync(50);
      expect(screen.text).toBe(`Conectando a web…\r\nbye\r\n${line}\r\n`);
      expect(screen.writes.at(-1)).toMatch(
        new RegExp(`^${kResetSequence.replace(/[[\]?]/g, "\\$&")}`),
      );
      expect(tab()).toMatchObject({ status: "closed", sessionId: undefined });
      expect(tab().error).toBe(reason ?? undefined);
      expect(notes).toEqual([line.slice(1, line.indexOf("]"))]);

      fake.calls.length = 0;
      s.input(new TextEncoder().encode("ls"));
      s.input(new TextEncoder().encode("\r\n"));
      await flush();
      expect(fake.calls).toEqual([]);
      s.input(new Uint8Array([13]));
      await flush();
      s.sync();
      await flush();
      expect(opens).toHaveLength(2);
      expect(opens[1]!.args.sessionId).not.toBe(first.args.sessionId);
      expect(tab()).toMatchObject({ status: "connected", sessionId: opens[1]!.args.sessionId });
      expect(notes).toEqual([line.slice(1, line.indexOf("]")), "Reconectado"]);
      // The new attempt starts with the reset before its own line.
      expect(screen.writes.filter((w) => w === kResetSequence)).toHaveLength(1);
    },
  );

  // The hint follows the kind the back end sent, never the text (in whatever language).
  it.each([
    ["autenticação recusada para u@web.lan", "auth_refused", "digitar a senha de novo"],
    ["authentication refused for u@web.lan", "auth_refused", "digitar a senha de novo"],
    ["autenticação recusada para u@web.lan", "other", "tentar de novo"],
    ["tempo esgotado ao conectar em web.lan:22", "timeout", "tentar de novo"],
  ])("a failure %j of kind %s says so and how to go on", async (error, kind, hint) => {
    answer = () => Promise.reject(refusal(kind, error));
    const { screen, tab } = await open("web");
    expect(screen.text).toBe(
      `Conectando a web…\r\nFalha: ${error}\r\nPressione Enter para ${hint}.\r\n`,
    );
    expect(tab()).toMatchObject({ status: "error", error, errorKind: kind });
    expect(calls("ssh_resize")).toEqual([]);
  });

  it("a tab whose connection is gone is an error", async () => {
    const { tab, s, screen } = await open("web");
    useTabStore.getState().updateTab(tab().id, { connectionId: "deleted" });
    useTabStore.getState().updateTab(tab().id, { attempt: 5 });
    s.sync();
    await flush();
    expect(tab()).toMatchObject({ status: "error", error: "Conexão não encontrada" });
    expect(screen.text).toContain("Falha: Conexão não encontrada");
    expect(calls("ssh_close")).toEqual([{ sessionId: opens[0]!.args.sessionId }]);
  });

  it("closes a session that opens after its pane went away, and ignores its messages", async () => {
    let resolve: (v: null) => void = () => undefined;
    answer = () => new Promise((r) => (resolve = r));
    const { s, screen, tab } = await open("web");
    expect(tab().status).toBe("connecting");
    s.dispose();
    send(opens[0]!.channel, { type: "data", data: b64("x") });
    resolve(null);
    await flush();
    await vi.advanceTimersByTimeAsync(50);
    expect(calls("ssh_close")).toEqual([{ sessionId: opens[0]!.args.sessionId }]);
    expect(screen.text).toBe("Conectando a web…\r\n");
    expect(tab().status).toBe("connecting");
  });

  // Each way the tab stops listening closes its channel, and so the channel's connection.
  it.each([
    [
      "the session ended",
      async (_s: TerminalSession, channel: number) => {
        send(channel, { type: "closed", reason: null, code: 0 });
        await flush();
      },
    ],
    ["the tab closed", async (s: TerminalSession) => s.dispose()],
    [
      "a new attempt started",
      async (s: TerminalSession, _channel: number, tabId: string) => {
        store().updateTab(tabId, { attempt: 1, status: "connecting" });
        s.sync();
        await flush();
      },
    ],
  ])("closes its channel when %s", async (_what, drop) => {
    const { s, tabId } = await open("sh");
    const channel = opens[0]!.channel;
    expect(fake.channels.has(channel)).toBe(true);
    await drop(s, channel, tabId);
    expect(fake.channels.has(channel)).toBe(false);
  });

  it("closes its channel when the opening fails or the tab closes while it opens", async () => {
    answer = () => Promise.reject(refusal("other", "no"));
    const failed = await open("sh");
    expect(fake.channels.has(opens[0]!.channel)).toBe(false);
    expect(failed.tab().status).toBe("error");
    let resolve: (v: null) => void = () => undefined;
    answer = () => new Promise((r) => (resolve = r));
    const opening = await open("sw");
    opening.s.dispose();
    expect(fake.channels.has(opens[1]!.channel)).toBe(false);
    resolve(null);
    await flush();
    expect(fake.channels.size).toBe(0);
  });

  // A channel whose connection did not open (the web view's limit of open WebSockets reached):
  // the tab says why instead of staying without a prompt, and its session is closed.
  it.each([
    [true, "a janela já tem 199 conexões de dados abertas, o máximo que o WebKit abre"],
    [false, "o canal de dados desta aba não abriu depois de 8 tentativas"],
  ])(
    "says why its channel failed (at the limit: %s) and closes the session",
    async (atLimit, text) => {
      const { tab, screen } = await open("sh");
      const channel = opens[0]!.channel;
      const failure = Object.assign(new Error("channel connection did not open after 8 tries"), {
        kind: "channel_unavailable",
        open: 199,
        atLimit,
        limit: 199,
        tries: 8,
      });
      fake.channels.get(channel)?.onfailed?.(failure);
      await flush();
      expect(tab()).toMatchObject({ status: "error", errorKind: "channel_unavailable" });
      expect(tab().error).toContain(text);
      expect(screen.text).toContain(text);
      expect(calls("ssh_close")).toEqual([{ sessionId: opens[0]!.args.sessionId }]);
      expect(fake.channels.has(channel)).toBe(false);
    },
  );

  it("closes a session whose channel failed while it opened", async () => {
    let resolve: (v: null) => void = () => undefined;
    answer = () => new Promise((r) => (resolve = r));
    const { tab } = await open("sw");
    const failure = Object.assign(new Error("x"), { kind: "channel_unavailable", tries: 8 });
    fake.channels.get(opens[0]!.channel)?.onfailed?.(failure);
    resolve(null);
    await flush();
    expect(tab().status).toBe("error");
    expect(calls("ssh_close")).toEqual([{ sessionId: opens[0]!.args.sessionId }]);
  });

  it("a new attempt closes the open session first", async () => {
    const { s, tab } = await open("sw");
    store().updateTab(tab().id, { attempt: 1, status: "connecting" });
    s.sync();
    await flush();
    expect(calls("ssh_close")).toEqual([{ sessionId: opens[0]!.args.sessionId }]);
    expect(opens).toHaveLength(2);
    s.sync(); // the same attempt again opens nothing
    await flush();
    expect(opens).toHaveLength(2);
  });

  it("sends typed bytes to its own session, and with MultiExec in two panes to both", async () => {
    const one = await open("web");
    const two = await open("sw");
    const ids = opens.map((o) => o.args.sessionId);
    fake.calls.length = 0;
    one.s.input(new Uint8Array([0x6c, 0xc3, 0xa9]));
    expect(calls("ssh_write")).toEqual([{ sessionId: ids[0], data: [0x6c, 0xc3, 0xa9] }]);

    store().setLayout("cols2");
    store().toggleMultiExec();
    expect(store().multiExec).toBe(true);
    fake.calls.length = 0;
    two.s.input(new Uint8Array([0x71]));
    expect(
      calls("ssh_write")
        .map((c) => c.sessionId)
        .sort(),
    ).toEqual([...ids].sort());
    expect(calls("ssh_write").every((c) => JSON.stringify(c.data) === "[113]")).toBe(true);

    store().setLayout("single");
    fake.calls.length = 0;
    two.s.input(new Uint8Array([0x71]));
    expect(calls("ssh_write")).toEqual([{ sessionId: ids[1], data: [113] }]);
  });

  it("draws what answers typed input as soon as it is parsed, other output at the next frame", async () => {
    const { s, screen } = await open("sh");
    const channel = opens[0]!.channel;
    const last = () => new TextDecoder().decode(screen.writes.at(-1) as Uint8Array);
    send(channel, { type: "data", data: b64("$ ") });
    screen.parse();
    s.input(new TextEncoder().encode("l"));
    // Within the 16 ms after the prompt's write, where output is otherwise held.
    await vi.advanceTimersByTimeAsync(2);
    send(channel, { type: "data", data: b64("l") });
    expect(last()).toBe("l");
    expect(screen.drawnAt).toEqual([]);
    screen.parse();
    expect(screen.drawnAt).toEqual([screen.writes.length]);
    // Output after the echo is held and drawn as before.
    send(channel, { type: "data", data: b64("s") });
    expect(last()).toBe("l");
    await vi.advanceTimersByTimeAsync(50);
    screen.parse();
    expect(last()).toBe("s");
    expect(screen.drawnAt).toHaveLength(1);
    // An empty write sends nothing and waits for no echo.
    s.input(new Uint8Array());
    send(channel, { type: "data", data: b64("x") });
    screen.parse();
    expect(screen.drawnAt).toHaveLength(1);
  });

  it("resizes only an open session", async () => {
    answer = () => Promise.reject("recusado");
    const { s } = await open("sw");
    fake.calls.length = 0;
    s.resize(80, 24);
    expect(calls("ssh_resize")).toEqual([]);
    answer = () => null;
    const other = await open("tty");
    fake.calls.length = 0;
    other.s.resize(81, 25);
    expect(calls("ssh_resize")).toEqual([
      { sessionId: opens[1]!.args.sessionId, cols: 81, rows: 25 },
    ]);
  });

  it.each([
    [true, false, true],
    [true, true, false],
    [false, false, false],
  ])(
    "follow-terminal on %s, folder reported %s → the shell line sent %s",
    async (follow, reported, sent) => {
      useWorkspaceStore.getState().updateSftpSettings({ followTerminal: follow });
      const { s, tab } = await open("web");
      fake.calls.length = 0;
      if (reported) {
        s.reportCwd("/srv/app");
        expect(tab().cwd).toBe("/srv/app");
      }
      await vi.advanceTimersByTimeAsync(kFollowDelayMs - 1);
      expect(calls("ssh_write")).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      const writes = calls("ssh_write");
      if (sent) {
        expect(writes).toHaveLength(1);
        expect(new TextDecoder().decode(new Uint8Array(writes[0]!.data as number[]))).toBe(
          kFollowTerminalCommand,
        );
      } else expect(writes).toEqual([]);
    },
  );

  it("does not send the follow line to a telnet session", async () => {
    useWorkspaceStore.getState().updateSftpSettings({ followTerminal: true });
    await open("sw");
    fake.calls.length = 0;
    await vi.advanceTimersByTimeAsync(kFollowDelayMs * 2);
    expect(calls("ssh_write")).toEqual([]);
  });
});
