import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useVaultStatusStore } from "./vaultStatusStore";
import { kRevealMs, useRevealStore } from "./reveal";
import { type FakeVault, installFakeVault, summary } from "./testing/fakeVault";
import { VaultView } from "./VaultView";
import { useVaultStore } from "./vaultStore";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("VaultView", () => {
  let fake: FakeBridge;
  let vault: FakeVault;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    vi.useFakeTimers();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    vault = installFakeVault(fake, [
      summary({ id: "mail", title: "Mail", username: "ana", password: "s3cret", folder: "Work" }),
      summary({ id: "otp", title: "Bank", totp: "JBSWY3DPEHPK3PXP", favorite: true }),
    ]);
    vault.codes = [{ id: "otp", code: "12345678", remaining: 20, period: 30 }];
    fake.handle("totp_preview", (args) => {
      if (args.key === "bad")
        throw "chave do autenticador inválida (use a chave em texto ou o link otpauth://)";
      return ["ACME:alice", { code: "654321", remaining: 10, period: 30 }];
    });
    useVaultStore.getState().reset();
    useRevealStore.getState().hideAll();
    useVaultStatusStore.setState({ status: { exists: true, unlocked: true } });
    useUiStore.setState({ toasts: [], dialog: null });
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
    vi.useRealTimers();
  });

  const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
  const $ = <T extends HTMLElement = HTMLElement>(sel: string) => host.querySelector<T>(sel);
  const click = async (el: HTMLElement | null) => {
    expect(el).not.toBeNull();
    await act(async () => el!.click());
    await settle();
  };
  const type = async (el: HTMLInputElement | null, value: string) => {
    expect(el).not.toBeNull();
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
      el!.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };
  const buttonNamed = (text: string) =>
    [...host.querySelectorAll<HTMLButtonElement>("button")].find(
      (b) => b.textContent?.trim() === text,
    ) ?? null;
  const open = async () => {
    await act(async () => root.render(<VaultView />));
    await settle();
  };

  it("lists folders and items, counts all items, and while filtering also how many show", async () => {
    await open();
    const rows = () => [...host.querySelectorAll(".vault-row")].map((r) => r.textContent?.trim());
    expect(rows()).toEqual(["Work1", "Mail", expect.stringContaining("Bank")]);
    expect($("#vault-count")?.textContent).toBe("2 itens");
    expect($("#vault-shown")).toBeNull();
    await click($("#vault-only-totp"));
    expect(rows()).toEqual([expect.stringContaining("Bank")]);
    expect($(".vault-row .totp-code")?.textContent).toContain("1234 5678");
    expect($("#vault-count")?.textContent).toBe("2 itens");
    expect($("#vault-shown")?.textContent).toBe(" · 1 encontrado(s)");
    await type($<HTMLInputElement>("#vault-search"), "nada");
    expect(host.textContent).toContain("Nada encontrado.");
    expect($("#vault-shown")?.textContent).toBe(" · 0 encontrado(s)");
  });

  it.each(["pt", "en"] as const)(
    "an empty vault points at the button that makes things, by its name (%s)",
    async (lang) => {
      useLanguageStore.getState().setPref(lang);
      installFakeVault(fake, []);
      await open();
      const label = $("#vault-new")?.textContent?.trim() ?? "";
      expect(label).not.toBe("");
      expect($(".vault-tree.empty")?.textContent).toContain(` ${label} `);
    },
  );

  it("reveals a password and hides it again after its time", async () => {
    await open();
    await click($('[data-item-id="mail"]'));
    const secret = () => $('[data-field="password"] .secret-text')?.textContent;
    expect(secret()).toBe("••••••••••••");
    await click($('[data-reveal="password"]'));
    expect(secret()).toBe("s3cret");
    await act(async () => void (await vi.advanceTimersByTimeAsync(kRevealMs - 1000)));
    expect(secret()).toBe("s3cret");
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    expect(secret()).toBe("••••••••••••");
  });

  it("shows the live code of the selected item with its seconds", async () => {
    await open();
    await click($('[data-item-id="otp"]'));
    expect($("#vault-card-totp")?.textContent).toContain("1234 5678");
    expect($("#vault-card-totp")?.textContent).toContain("20 s");
    await act(async () => void (await vi.advanceTimersByTimeAsync(16_000)));
    expect($("#vault-card-totp")?.textContent).toContain("4 s");
    expect($(".totp-ring.low")).not.toBeNull();
  });

  it("keeps a stored key on Trocar with an empty field and clears it on Remover", async () => {
    await open();
    await click($('[data-item-id="otp"]'));
    await click($("#vault-card-edit"));
    await click($("#vault-edit-totp-change"));
    expect(host.textContent).toContain("Digite a chave nova para trocar.");
    await click($("#vault-edit-save"));
    expect(vault.saves.at(-1)).toMatchObject({
      id: "otp",
      totp: { op: "keep" },
      password: { op: "keep" },
    });

    await click($("#vault-card-edit"));
    await click($("#vault-edit-totp-remove"));
    expect(host.textContent).toContain("O autenticador será removido ao salvar.");
    await click($("#vault-edit-save"));
    expect(vault.saves.at(-1)).toMatchObject({ id: "otp", totp: { op: "clear" } });
  });

  it("previews a typed key, names an untitled item after its issuer, and refuses a blank title", async () => {
    await open();
    await click($("#vault-new"));
    const entry = useUiStore.getState().menu?.items[0];
    expect(entry?.label).toBe("Novo login");
    await act(async () => entry?.action?.());
    await type($<HTMLInputElement>("#vault-edit-totp"), "bad");
    await act(async () => void (await vi.advanceTimersByTimeAsync(350)));
    expect($("#vault-edit-preview")?.className).toBe("bad");
    await type(
      $<HTMLInputElement>("#vault-edit-totp"),
      "otpauth://totp/alice?secret=JBSWY3DP&issuer=ACME",
    );
    await act(async () => void (await vi.advanceTimersByTimeAsync(349)));
    expect($("#vault-edit-preview")?.className).toBe("bad");
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect($("#vault-edit-preview")?.textContent).toBe("Código de agora: 654 321");
    expect($<HTMLInputElement>("#vault-edit-title")?.value).toBe("ACME:alice");
    expect(fake.calls.filter((c) => c.cmd === "totp_preview")).toHaveLength(2);

    await type($<HTMLInputElement>("#vault-edit-title"), "  ");
    await click($("#vault-edit-save"));
    expect(useUiStore.getState().toasts.at(-1)?.text).toBe("Dê um título ao item.");
    expect(vault.saves).toEqual([]);
    expect(buttonNamed("Cancelar")).not.toBeNull();
  });

  it("fills the key from a QR image chosen in the file dialog", async () => {
    fake.handle("shell:dialog_open", () => ["/tmp/code.png"]);
    fake.handle("totp_from_qr_image", (args) =>
      args.path === "/tmp/code.png" ? "otpauth://totp/x?secret=JBSWY3DP" : "",
    );
    await open();
    await act(async () => useVaultStore.getState().startNew("login", { withTotp: true }));
    await click($("#vault-edit-qr"));
    expect(fake.calls.find((c) => c.cmd === "shell:dialog_open")?.args).toEqual({
      multiple: false,
      filters: [{ name: "Imagem com QR code", extensions: ["png", "jpg", "jpeg"] }],
    });
    expect($<HTMLInputElement>("#vault-edit-totp")?.value).toBe("otpauth://totp/x?secret=JBSWY3DP");
    expect($<HTMLInputElement>("#vault-edit-totp")?.type).toBe("password");
  });
});
