import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import { type FakeBridge, installFakeBridge, refusal } from "./fakeBridge";
import { Channel, IpcError, errorText, invoke, kBridgeMissingText, listen, shell } from "./index";
import { errorKind } from "./invoke";

let fake: FakeBridge;

beforeEach(() => {
  fake = installFakeBridge();
});

afterEach(() => {
  fake.uninstall();
});

describe("invoke", () => {
  it("passes the command and its arguments through and resolves with the answer", async () => {
    fake.handle("echo", (args) => ({ got: args }));
    const args = { path: "/tmp/a b", nested: { list: [1, "два", null], flag: false } };
    await expect(invoke("echo", args)).resolves.toEqual({ got: args });
    await invoke("echo");
    expect(fake.calls).toEqual([
      { cmd: "echo", args },
      { cmd: "echo", args: {} },
    ]);
  });

  it("rejects with an IpcError carrying the back end's text", async () => {
    fake.handle("vault_unlock", () => {
      throw "Senha incorreta ou arquivo corrompido";
    });
    const failure = await invoke("vault_unlock", { password: "x" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(IpcError);
    expect(errorText(failure)).toBe("Senha incorreta ou arquivo corrompido");
    expect((failure as IpcError).cmd).toBe("vault_unlock");
    // a name nothing handles: the shell's raw answer becomes a text in the interface's language
    useLanguageStore.getState().setPref("en");
    const missing = await invoke("App_info").catch((e: unknown) => e);
    useLanguageStore.getState().setPref("auto");
    expect(missing).toMatchObject({ cmd: "App_info", missing: true, kind: "unknown_command" });
    expect(errorText(missing)).toBe("This feature is not available in this version yet.");
  });

  it.each([
    ["auth_refused", "auth_refused"],
    ["vault_locked", "vault_locked"],
    ["a_kind_from_a_newer_back_end", "other"],
  ])("carries the back end's kind %s as %s beside its text", async (sent, kind) => {
    fake.handle("ssh_open", () => {
      throw refusal(sent, "authentication refused for u@h");
    });
    const failure = await invoke("ssh_open").catch((e: unknown) => e);
    expect(failure).toMatchObject({ cmd: "ssh_open", kind, missing: false });
    expect(errorText(failure)).toBe("authentication refused for u@h");
    expect(errorKind(failure)).toBe(kind);
  });

  it("rejects every kind of call with a clear error when the bridge is missing", async () => {
    fake.uninstall();
    await expect(invoke("app_info")).rejects.toThrow(kBridgeMissingText);
    await expect(shell.windowShow()).rejects.toThrow(/window\.__PALLWYN__.*shell:window_show/);
    expect(() => new Channel(() => undefined)).toThrow(kBridgeMissingText);
    expect(() => listen("ssh://hostkey", () => undefined)).toThrow(kBridgeMissingText);
  });
});

describe("Channel", () => {
  it("serialises to its id wherever it sits in the arguments", async () => {
    fake.handle("ssh_open", () => null);
    const a = new Channel(() => undefined);
    const b = new Channel(() => undefined);
    expect(a.id).not.toBe(b.id);
    expect(JSON.stringify({ onEvent: a })).toBe(`{"onEvent":{"__channel":${a.id}}}`);
    await invoke("ssh_open", { args: { host: "h" }, onEvent: a, more: [b] });
    expect(fake.calls[0]?.args).toEqual({
      args: { host: "h" },
      onEvent: { __channel: a.id },
      more: [{ __channel: b.id }],
    });
  });

  it("routes each batch to its channels in send order and survives a failing handler", () => {
    const seenA: unknown[] = [];
    const seenB: unknown[] = [];
    const a = new Channel<{ n: number }>((m) => {
      if (m.n === 2) throw new Error("handler bug");
      seenA.push(m);
    });
    const b = new Channel((m) => seenB.push(m));
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    fake.__deliver([
      [a.id, { n: 1 }],
      [b.id, "x"],
      [a.id, { n: 2 }],
      [a.id, { n: 3 }],
      [999, "nobody"],
      [b.id, "y"],
    ]);
    expect(seenA).toEqual([{ n: 1 }, { n: 3 }]);
    expect(seenB).toEqual(["x", "y"]);
    expect(logged).toHaveBeenCalledTimes(1);
  });

  it("hands later messages to a replaced handler and none after close", () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const ch = new Channel((m) => first.push(m));
    fake.__deliver([[ch.id, 1]]);
    ch.onmessage = (m) => second.push(m);
    fake.__deliver([[ch.id, 2]]);
    ch.close();
    ch.close();
    fake.__deliver([[ch.id, 3]]);
    expect([first, second, ch.closed, fake.channels.has(ch.id)]).toEqual([[1], [2], true, false]);
  });
});

describe("listen", () => {
  it("delivers payloads until unlistened, per event name", () => {
    const got: unknown[] = [];
    const stop = listen<{ id: string }>("ssh://hostkey", (p) => got.push(p.id));
    const other = listen("tunnel://status", () => got.push("wrong"));
    fake.__event("ssh://hostkey", { id: "r1" });
    stop();
    stop();
    fake.__event("ssh://hostkey", { id: "r2" });
    other();
    fake.__event("tunnel://status", {});
    expect(got).toEqual(["r1"]);
  });

  it("hands file drops over as their paths", () => {
    const drops: string[][] = [];
    const stop = shell.onFileDrop((paths) => drops.push(paths));
    fake.__event("shell://file-drop", { paths: ["/a", "/b c"] });
    fake.__event("shell://file-drop", {});
    stop();
    expect(drops).toEqual([["/a", "/b c"], []]);
  });
});

describe("shell operations", () => {
  it.each([
    [() => shell.windowShow(), "shell:window_show", {}],
    [() => shell.windowFullscreen(true), "shell:window_fullscreen", { on: true }],
    [() => shell.windowTheme(true), "shell:window_theme", { dark: true }],
    [() => shell.requestAttention(), "shell:request_attention", {}],
    [() => shell.closeIntercept(false), "shell:close_intercept", { on: false }],
    [() => shell.windowClose(), "shell:window_close", {}],
    [
      () =>
        shell.dialogOpen({
          title: "Escolha",
          multiple: true,
          directory: undefined,
          filters: [{ name: "Chaves", extensions: ["pem", "ppk"] }],
          defaultPath: "/home/u",
        }),
      "shell:dialog_open",
      {
        title: "Escolha",
        multiple: true,
        filters: [{ name: "Chaves", extensions: ["pem", "ppk"] }],
        defaultPath: "/home/u",
      },
    ],
    [() => shell.dialogOpen(), "shell:dialog_open", {}],
    [
      () => shell.dialogSave({ defaultPath: "x.json" }),
      "shell:dialog_save",
      { defaultPath: "x.json" },
    ],
    [
      () => shell.message({ message: "Apagar?", kind: "warning", buttons: "yesNo" }),
      "shell:message",
      { message: "Apagar?", kind: "warning", buttons: "yesNo" },
    ],
    [() => shell.clipboardReadText(), "shell:clipboard_read_text", {}],
    [() => shell.clipboardWriteText(""), "shell:clipboard_write_text", { text: "" }],
    [
      () => shell.open("https://example.org/a?b=c"),
      "shell:open",
      { target: "https://example.org/a?b=c" },
    ],
    [() => shell.exit(), "shell:exit", { code: 0 }],
    [() => shell.exit(3), "shell:exit", { code: 3 }],
    [() => shell.restart(), "shell:restart", {}],
    [() => shell.caretHold(true), "shell:caret_hold", { hold: true }],
  ] as const)("%#: sends %s", async (call, cmd, args) => {
    fake.handle(cmd, () => null);
    await call();
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it("answers the close request event", () => {
    let asked = 0;
    const stop = shell.onCloseRequested(() => asked++);
    fake.__event("shell://close-requested", null);
    stop();
    fake.__event("shell://close-requested", null);
    expect(asked).toBe(1);
  });
});
