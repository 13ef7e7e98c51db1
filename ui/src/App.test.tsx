import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { type FakeBridge, installFakeBridge } from "./ipc/fakeBridge";
import { useLanguageStore } from "./i18n/languageStore";
import { useUiStore } from "./shell/uiStore";
import { useVaultStatusStore } from "./vault/vaultStatusStore";
import { useWorkspaceStore } from "./workspace/workspaceStore";
import { mountHost, unmountHost } from "./testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A vault and a workspace file as the back end keeps them, behind the fake bridge.
function backEnd(fake: FakeBridge) {
  const vault = { exists: false, unlocked: false, password: "" };
  let workspace: unknown = { version: 1, projects: [], settings: {} };
  fake.handle("app_info", () => ({
    version: "0.16.0",
    buildDate: "2026-12-01",
    os: "linux",
    arch: "x86_64",
  }));
  fake.handle("vault_status", () => ({ exists: vault.exists, unlocked: vault.unlocked }));
  fake.handle("vault_create", (a) => {
    Object.assign(vault, { exists: true, unlocked: true, password: a.password });
    return null;
  });
  fake.handle("vault_unlock", (a) => {
    if (a.password !== vault.password) throw "Senha incorreta ou arquivo corrompido";
    vault.unlocked = true;
    return null;
  });
  fake.handle("vault_lock", () => {
    vault.unlocked = false;
    return null;
  });
  fake.handle("workspace_load", () => workspace);
  fake.handle("workspace_save", (a) => {
    workspace = a.workspace;
    return null;
  });
  for (const op of ["shell:close_intercept", "install_kind"]) fake.handle(op, () => null);
  return vault;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("App behind the vault gate", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    localStorage.clear();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    useVaultStatusStore.setState({ status: null, error: null });
    useWorkspaceStore.setState({ workspace: null, loadError: null });
    useUiStore.setState({ dialog: null, under: null, toasts: [] });
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
    useLanguageStore.getState().setPref("auto");
  });

  const $ = <T extends HTMLElement>(sel: string) => host.querySelector<T>(sel);
  const type = (sel: string, value: string) =>
    act(() => {
      const el = $<HTMLInputElement>(sel)!;
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const submit = async () => {
    await act(async () => {
      $<HTMLButtonElement>("#lock-submit")!.click();
      await settle();
    });
    await act(settle);
  };
  const called = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).length;

  it.each([
    ["the lock card", false, ".lock-screen"],
    ["the error", true, "#vault-gate-message"],
  ])(
    "reports its first screen once %s is committed, not the loading message",
    async (_, fails, sel) => {
      backEnd(fake);
      if (fails) {
        fake.handle("vault_status", () => {
          throw "falhou";
        });
      }
      const screens: (string | undefined)[] = [];
      const onFirstRender = () =>
        screens.push(sel === ".lock-screen" ? $(sel)?.dataset.mode : ($(sel)?.textContent ?? ""));
      await act(async () => root.render(<App onFirstRender={onFirstRender} />));
      await act(settle);
      expect(screens).toEqual([fails ? "Erro ao acessar o cofre: falhou" : "create"]);
      await act(async () => useVaultStatusStore.getState().refresh());
      expect(screens).toHaveLength(1);
    },
  );

  it("creates the vault, locks it over the running shell and unlocks it again", async () => {
    backEnd(fake);
    await act(async () => root.render(<App />));
    await act(settle);
    expect($("#app-info")?.dataset.version).toBe("0.16.0");
    expect($(".lock-screen")?.dataset.mode).toBe("create");
    expect($("#shell")).toBeNull();

    // refused on the card, nothing sent
    type("#lock-password", "1234567");
    type("#lock-confirm", "1234567");
    await submit();
    expect($("#lock-error")?.textContent).toBe("Use pelo menos 8 caracteres.");
    type("#lock-password", "segredo-longo");
    type("#lock-confirm", "segredo-outro");
    await submit();
    expect($("#lock-error")?.textContent).toBe("As senhas não conferem.");
    expect(called("vault_create")).toBe(0);

    type("#lock-confirm", "segredo-longo");
    await submit();
    expect(fake.calls.find((c) => c.cmd === "vault_create")?.args).toEqual({
      password: "segredo-longo",
    });
    expect($(".lock-screen")).toBeNull();
    expect($("#shell")).not.toBeNull();
    expect(called("workspace_load")).toBe(1);

    await act(async () => {
      $<HTMLButtonElement>("#lock-button")!.click();
      await settle();
    });
    await act(settle);
    expect($(".lock-screen")?.dataset.mode).toBe("unlock");
    const shellElement = $("#shell");
    expect(shellElement).not.toBeNull(); // still mounted underneath

    // a wrong password shows the back end's text and stays typed
    type("#lock-password", "errada!!");
    await submit();
    expect($("#lock-error")?.textContent).toBe("Senha incorreta ou arquivo corrompido");
    expect($<HTMLInputElement>("#lock-password")?.value).toBe("errada!!");

    type("#lock-password", "segredo-longo");
    await submit();
    expect($(".lock-screen")).toBeNull();
    expect($("#shell")).toBe(shellElement); // the same shell, never remounted
    expect(called("workspace_load")).toBe(1);
  });

  it("shows only the error when the first status query fails", async () => {
    backEnd(fake);
    fake.handle("vault_status", () => {
      throw "Erro de E/S: sem acesso";
    });
    await act(async () => root.render(<App />));
    await act(settle);
    expect(host.textContent).toBe("Erro ao acessar o cofre: Erro de E/S: sem acesso");
  });

  it("shows the load error screen when the workspace cannot be read", async () => {
    const vault = backEnd(fake);
    Object.assign(vault, { exists: true, unlocked: true });
    fake.handle("workspace_load", () => {
      throw "JSON inválido: fim inesperado";
    });
    await act(async () => root.render(<App />));
    await act(settle);
    expect($("#workspace-error")?.textContent).toContain("Não foi possível carregar o workspace");
    expect($("#workspace-error")?.textContent).toContain("JSON inválido: fim inesperado");
    expect($("#workspace-error")?.textContent).toContain("workspace.json.bak");
  });

  it("stacks dialogs: Escape closes only the top one and the lower one comes back as it was", async () => {
    const vault = backEnd(fake);
    Object.assign(vault, { exists: true, unlocked: true });
    await act(async () => root.render(<App />));
    await act(settle);
    await act(async () =>
      useUiStore.getState().openDialog({ type: "settings", props: { tab: "security" } }),
    );
    const settings = $("[data-dialog=settings]");
    expect(
      settings?.querySelector("[data-tab=security][role=tab]")?.getAttribute("aria-selected"),
    ).toBe("true");
    await act(async () => useUiStore.getState().openDialog({ type: "about" }, true));
    expect(settings?.hidden).toBe(true);
    expect($("#about-dialog")).not.toBeNull();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect($("#about-dialog")).toBeNull();
    expect($("[data-dialog=settings]")).toBe(settings); // kept its state (the security tab)
    expect(settings?.hidden).toBe(false);
    expect(
      settings?.querySelector("[data-tab=security][role=tab]")?.getAttribute("aria-selected"),
    ).toBe("true");
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect($("[data-dialog]")).toBeNull();
  });

  it("switches the shell's texts to English", async () => {
    const vault = backEnd(fake);
    Object.assign(vault, { exists: true, unlocked: true });
    await act(async () => root.render(<App />));
    await act(settle);
    expect($("#lock-button")?.textContent).toContain("Bloquear");
    act(() => useLanguageStore.getState().setPref("en"));
    expect($("#lock-button")?.textContent).toContain("Lock");
    expect($("#status-vault")?.textContent).toBe("Vault unlocked");
  });
});
