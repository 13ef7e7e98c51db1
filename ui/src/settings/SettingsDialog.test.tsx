import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { ConfirmDialog } from "../shell/Overlays";
import { useUiStore } from "../shell/uiStore";
import { normalizeWorkspace, useWorkspaceStore } from "../workspace/workspaceStore";
import { terminalDefaults } from "./model/defaults";
import { SettingsDialog } from "./SettingsDialog";
import { keyBindingLine } from "./AiAccount";
import { themePalette } from "./model/themes";
import { mountHost, unmountHost } from "../testing/mount";
import { resetDrawing } from "../shell/drawing";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("SettingsDialog", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  let closed: number;
  let saves: Array<{ settings: Record<string, Record<string, unknown>> }>;

  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    saves = [];
    fake.handle("workspace_save", (a) => {
      saves.push(a.workspace as never);
      return null;
    });
    fake.handle("known_hosts_list", () => [
      { key: "[h]:22", algorithm: "ssh-ed25519", fingerprint: "SHA256:x", addedAt: 1 },
    ]);
    fake.handle("known_hosts_remove", () => null);
    useWorkspaceStore.setState({
      workspace: normalizeWorkspace({
        projects: [],
        settings: { terminal: { themeId: "dracula", fontSize: 16 } },
      }),
    });
    useUiStore.setState({ toasts: [] });
    closed = 0;
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
  });

  const open = async (tab: string) => {
    await act(async () =>
      root.render(<SettingsDialog props={{ tab }} active close={() => closed++} />),
    );
  };
  const $ = <T extends HTMLElement>(sel: string) => host.querySelector<T>(sel)!;
  const setValue = (el: HTMLInputElement | HTMLSelectElement, value: string) =>
    act(() => {
      const proto =
        el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
      el.dispatchEvent(
        new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }),
      );
    });
  const click = (sel: string) => act(() => $<HTMLButtonElement>(sel).click());
  const terminal = () => useWorkspaceStore.getState().workspace!.settings.terminal;

  it("names the ping alert's count field and offers sound files as audio", async () => {
    const asked: unknown[] = [];
    fake.handle("shell:dialog_open", (args) => {
      asked.push(args);
      return null;
    });
    useWorkspaceStore.getState().updateToolsSettings({
      pingSound: { enabled: true, onFail: true, onRecover: true, failAfter: 2 },
    });
    await open("general");
    expect($("#settings-fail-after").getAttribute("aria-label")).toBe(
      "Falhas seguidas antes de avisar",
    );
    const choose = [...host.querySelectorAll("button")].find(
      (b) => b.textContent === "Escolher arquivo…",
    )!;
    await act(async () => {
      choose.click();
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(asked).toMatchObject([{ filters: [{ name: "Áudio" }] }]);
  });

  it("drops a cancelled draft and stores a saved one", async () => {
    await open("terminal");
    setValue($("#settings-font-size"), "20");
    click("#settings-cancel");
    expect(closed).toBe(1);
    expect(terminal().fontSize).toBe(16);
    expect(saves).toEqual([]);

    await open("terminal");
    click("#settings-restore");
    click("#settings-save");
    await act(settle);
    expect(terminal()).toEqual(terminalDefaults());
    expect(saves.at(-1)?.settings.terminal).toEqual(terminalDefaults());
  });

  it("lets the GPU box be switched and stored, and says from the start's drawing why it waits", async () => {
    const cases: Array<[unknown, string, string]> = [
      [
        { state: "software", webgl: false, renderer: "llvmpipe (LLVM 15.0.6, 256 bits)" },
        "software",
        "Indisponível nesta máquina: só há desenho por software (llvmpipe (LLVM 15.0.6, 256 bits)); o terminal usa o desenho comum.",
      ],
      [
        { state: "hardware", webgl: true, renderer: "V3D 4.2" },
        "hardware",
        "Em uso neste início: V3D 4.2.",
      ],
      [
        { state: "unknown", webgl: false, renderer: null },
        "unknown",
        "Indisponível: não foi possível ler a placa de vídeo; o terminal usa o desenho comum.",
      ],
      [{ state: "bogus", webgl: true }, "", ""],
    ];
    for (const [drawing, state, why] of cases) {
      resetDrawing();
      fake.handle("app_info", () => ({ version: "1", drawing }));
      await open("terminal");
      await act(settle);
      const box = $<HTMLInputElement>("#settings-gpu");
      expect(box.disabled).toBe(false);
      expect(box.checked).toBe(true);
      const note = $("#settings-gpu-note");
      expect(note.dataset.gpuState).toBe(state);
      expect(note.textContent).toBe(`Passa a valer no próximo início do programa.${why}`);
      unmountHost(host, root);
      ({ host, root } = mountHost());
    }
    await open("terminal");
    await act(() => $<HTMLInputElement>("#settings-gpu").click());
    expect($<HTMLInputElement>("#settings-gpu").checked).toBe(false);
    click("#settings-save");
    await act(settle);
    expect(terminal().gpu).toBe(false);
    expect(saves.at(-1)?.settings.terminal?.gpu).toBe(false);
    resetDrawing();
  });

  it("copies the current palette when the custom theme is chosen", async () => {
    await open("terminal");
    setValue($("#settings-terminal-theme"), "custom");
    const pickers = [...host.querySelectorAll<HTMLInputElement>(".color-grid input[type=color]")];
    expect(pickers.map((p) => p.value)).toEqual(Object.values(themePalette("dracula")));
    click("#settings-save");
    expect(terminal()).toMatchObject({ themeId: "custom", customTheme: themePalette("dracula") });
  });

  it("writes the security tab's choices at once and forgets a known host", async () => {
    await open("security");
    await act(settle);
    expect(host.textContent).toContain("[h]:22");
    setValue($("#settings-autolock"), "15");
    expect(useWorkspaceStore.getState().workspace!.settings.security.autoLockMinutes).toBe(15);
    fake.handle("known_hosts_list", () => []);
    await act(async () => {
      [...host.querySelectorAll<HTMLButtonElement>(".trust-list button")][0]!.click();
      await settle();
    });
    expect(fake.calls.find((c) => c.cmd === "known_hosts_remove")?.args).toEqual({ key: "[h]:22" });
    expect(host.textContent).toContain("Nenhum host salvo ainda.");
  });

  it.each([
    ["a too short new password", "abc", "abc", "A nova senha deve ter pelo menos 8 caracteres."],
    ["a differing confirmation", "novasenha1", "novasenha2", "As senhas não conferem."],
    [
      "a wrong current password",
      "novasenha1",
      "novasenha1",
      "Senha incorreta ou arquivo corrompido",
    ],
  ])("keeps the typed values after %s", async (_name, next, confirmation, message) => {
    fake.handle("vault_change_password", () => {
      throw "Senha incorreta ou arquivo corrompido";
    });
    await open("security");
    setValue($("#settings-current-password"), "atual-errada");
    setValue($("#settings-new-password"), next);
    setValue($("#settings-confirm-password"), confirmation);
    await act(async () => {
      $<HTMLButtonElement>("#settings-change-password").click();
      await settle();
    });
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([message]);
    expect($<HTMLInputElement>("#settings-current-password").value).toBe("atual-errada");
    expect($<HTMLInputElement>("#settings-new-password").value).toBe(next);
  });

  it("changes the master password on Enter in its fields, and the dialog stays open", async () => {
    fake.handle("vault_change_password", () => null);
    await open("security");
    const enter = (sel: string) =>
      act(async () => {
        $(sel).dispatchEvent(
          new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }),
        );
        await settle();
      });
    await enter("#settings-new-password"); // nothing typed: the button is disabled
    expect(fake.calls.some((c) => c.cmd === "vault_change_password")).toBe(false);
    setValue($("#settings-current-password"), "senha-atual");
    setValue($("#settings-new-password"), "senha-nova-1");
    setValue($("#settings-confirm-password"), "senha-nova-1");
    await enter("#settings-confirm-password");
    expect(fake.calls.find((c) => c.cmd === "vault_change_password")?.args).toEqual({
      oldPassword: "senha-atual",
      newPassword: "senha-nova-1",
    });
    expect(closed).toBe(0);
  });

  it("stores a port only when it is a whole number in range", async () => {
    fake.handle("mcp_status", () => ({ running: false }));
    resetAvailable(new Set(["mcp_start", "mcp_stop", "mcp_status"]));
    await open("ai");
    await act(settle);
    const port = () => $<HTMLInputElement>("#settings-mcp-port");
    for (const [typed, stored] of [
      ["70000", 8765],
      ["80.5", 8765],
      ["9000", 9000],
    ] as const) {
      setValue(port(), typed);
      act(() => void port().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
      expect(useWorkspaceStore.getState().workspace!.settings.ai.mcpPort).toBe(stored);
      expect(port().value).toBe(String(stored));
    }
    expect($("#settings-mcp-status").textContent).toBe("Desligado");
    // a command this build lacks is not asked; its place says so
    expect(fake.calls.some((c) => c.cmd === "ai_audit_path")).toBe(false);
    expect($("#settings-audit-missing").textContent).toBe(
      "Esta função ainda não está disponível nesta versão.",
    );
  });

  it("installs into the desktop client's file: the backup first, both keeping the file's mode", async () => {
    const writes: Array<Record<string, unknown>> = [];
    fake.handle("mcp_status", () => ({ running: true }));
    fake.handle("mcp_claude_desktop_config", () => ({
      path: "/home/u/.config/Claude/claude_desktop_config.json",
      exists: true,
      installed: true,
    }));
    fake.handle("mcp_config", () => ({
      url: "http://127.0.0.1:8765/mcp",
      token: "t",
      exe: "/bin/p",
    }));
    fake.handle("text_read", () => '\uFEFF{"mcpServers":{"other":{},"pallwyn":{"command":"old"}}}');
    fake.handle("save_text_file_keep_mode", (a) => {
      writes.push(a);
      return null;
    });
    resetAvailable(
      new Set([
        "mcp_start",
        "mcp_stop",
        "mcp_status",
        "mcp_config",
        "mcp_claude_desktop_config",
        "text_read",
        "save_text_file_keep_mode",
      ]),
    );
    useWorkspaceStore.getState().updateAiSettings({ mcpEnabled: true });
    await open("ai");
    await act(settle);
    const configure = [...host.querySelectorAll("button")].find(
      (b) => b.textContent === "Configurar",
    )!;
    await act(async () => {
      configure.click();
      await settle();
    });
    const path = "/home/u/.config/Claude/claude_desktop_config.json";
    expect(writes.map((w) => [w.path, w.modeOf])).toEqual([
      [`${path}.pallwyn-backup`, path],
      [path, path],
    ]);
    expect(writes[0]!.content).toBe(
      '\uFEFF{"mcpServers":{"other":{},"pallwyn":{"command":"old"}}}',
    );
    expect(JSON.parse(writes[1]!.content as string)).toEqual({
      mcpServers: { other: {}, pallwyn: { command: "/bin/p", args: ["--mcp-stdio"] } },
    });
    expect(useUiStore.getState().confirmReq?.title).toBe("Claude Desktop atualizado");
    expect(useUiStore.getState().confirmReq?.detail).toBe(
      `Arquivo: ${path}\nCópia do anterior: ${path}.pallwyn-backup`,
    );
    // The last message is a notice: the one button "OK".
    const notice = document.createElement("div");
    document.body.append(notice);
    const noticeRoot = createRoot(notice);
    await act(async () => noticeRoot.render(<ConfirmDialog />));
    const buttons = [...notice.querySelectorAll("#confirm-dialog .dialog-footer button")];
    expect(buttons.map((b) => b.textContent)).toEqual(["OK"]);
    act(() => noticeRoot.unmount());
    notice.remove();
  });

  it("marks the port another account holds and says whose it is", async () => {
    const text =
      "a porta 8765 de 127.0.0.1 está ocupada por outra conta deste computador (nobody): escolha outra porta";
    fake.handle("mcp_status", () => ({ running: false, error: text, portHeldBy: "nobody" }));
    resetAvailable(new Set(["mcp_start", "mcp_stop", "mcp_status"]));
    await open("ai");
    await act(settle);
    const port = $<HTMLInputElement>("#settings-mcp-port");
    expect(port.getAttribute("aria-invalid")).toBe("true");
    expect(port.title).toContain("(nobody)");
    expect(port.disabled).toBe(false);
    expect($("#settings-mcp-status").textContent).toBe(text);
  });
  it("keeps the MCP server's controls disabled in a build without it", async () => {
    resetAvailable(new Set(["secret_status"]));
    await open("ai");
    await act(settle);
    expect($<HTMLInputElement>("#settings-mcp-enabled").disabled).toBe(true);
    expect($<HTMLInputElement>("#settings-mcp-port").disabled).toBe(true);
    expect($("#settings-mcp-status").textContent).toBe(
      "Esta função ainda não está disponível nesta versão.",
    );
    expect(fake.calls.map((c) => c.cmd)).not.toContain("mcp_status");
    expect(host.textContent).not.toContain("not found");
  });
  it("stores the API key for the provider and address it is for", async () => {
    fake.handle("ai_key_status", () => ({
      stored: false,
      provider: null,
      origin: "",
      matches: false,
    }));
    fake.handle("ai_key_save", () => null);
    resetAvailable(new Set(["ai_key_status", "ai_key_save"]));
    await open("ai");
    await act(settle);
    const key = host.querySelector<HTMLInputElement>("input[type=password]")!;
    setValue(key, "  sk-ant-1  ");
    const save = [...host.querySelectorAll("button")].find((b) => b.textContent === "Guardar")!;
    await act(async () => save.click());
    const ai = useWorkspaceStore.getState().workspace!.settings.ai;
    expect(fake.calls.find((c) => c.cmd === "ai_key_save")?.args).toEqual({
      provider: ai.provider,
      baseUrl: ai.baseUrl,
      key: "sk-ant-1",
    });
    expect(fake.calls.some((c) => c.cmd === "secret_patch")).toBe(false);
  });
  it("says beside the key which address it belongs to, and when it will not go to this one", async () => {
    let stored = {
      stored: true,
      provider: "openai",
      origin: "http://127.0.0.1:8008",
      matches: true,
    };
    const asked: unknown[] = [];
    fake.handle("ai_key_status", (args) => {
      asked.push(args);
      return stored;
    });
    resetAvailable(new Set(["ai_key_status", "ai_key_save"]));
    await open("ai");
    // Waits for what it checks, not for a time: a loaded machine takes longer.
    const until = async (check: () => void) => {
      for (let turn = 0; ; turn++) {
        await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
        try {
          return check();
        } catch (missing) {
          if (turn > 2000) throw missing;
        }
      }
    };
    await until(() =>
      expect($("#settings-ai-key-binding").textContent).toBe(
        "Guardada para http://127.0.0.1:8008.",
      ),
    );
    // The line's room is there before any line, and the same box holds the warning later:
    // what follows it (the connection test) does not move when the warning comes.
    const room = host.querySelector(".ai-key-binding");
    expect(room?.closest(".field")?.nextElementSibling?.classList.contains("ai-test-row")).toBe(
      true,
    );
    expect($("#settings-ai-key-binding").textContent).toBe("Guardada para http://127.0.0.1:8008.");
    expect($("#settings-ai-key-binding").getAttribute("role")).toBeNull();

    // The address corrected after the key was saved: the key stays bound to the old one.
    stored = { ...stored, matches: false };
    setValue($("#settings-ai-base-url"), "http://127.0.0.1:8080");
    // The address reaches the settings once typing pauses, then the key's status is asked.
    await until(() => {
      expect(asked.at(-1)).toMatchObject({ baseUrl: "http://127.0.0.1:8080" });
      expect($("#settings-ai-key-binding").getAttribute("role")).toBe("alert");
    });
    const line = $("#settings-ai-key-binding");
    expect(line.textContent).toContain("http://127.0.0.1:8008 e não é enviada a este endereço");
    expect(line.parentElement).toBe(room);
    expect(host.querySelector(".ai-key-binding")).toBe(room);
  });
  it.each([
    ["pt", "A chave guardada é de OpenAI ou compatível (Ollama, LM Studio, OpenRouter…) em h"],
    ["en", "The stored key is for OpenAI or compatible (Ollama, LM Studio, OpenRouter…) at h"],
  ] as const)("names the key's provider in the interface's language (%s)", (lang, start) => {
    useLanguageStore.getState().setPref(lang);
    const line = keyBindingLine({ stored: true, provider: "openai", origin: "h", matches: false });
    expect(line?.text.startsWith(start)).toBe(true);
  });
});
