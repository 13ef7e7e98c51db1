// The two prompts a connect can raise, as the user sees and answers them: one at a time,
// oldest first, each answer sent once.
import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { HostKeyPrompt, KbdPrompt } from "./Overlays";
import { type HostKeyRequest, type KbdRequest, useUiStore } from "./uiStore";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));

describe("connect prompts", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(async () => {
    fake = installFakeBridge();
    fake.handle("hostkey_respond", () => null);
    fake.handle("kbd_respond", () => {
      throw "o pedido expirou"; // answered late: the page goes on all the same
    });
    useLanguageStore.getState().setPref("pt");
    useUiStore.setState({ hostKeys: [], kbdPrompts: [] });
    ({ host, root } = mountHost());
    await act(async () =>
      root.render(
        <>
          <KbdPrompt />
          <HostKeyPrompt />
        </>,
      ),
    );
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
  });

  const dialog = (id: string) => host.querySelector<HTMLElement>(`#${id}`);
  const title = (id: string) => dialog(id)?.querySelector(".dialog-title span")?.textContent;
  const button = (id: string, label: string) =>
    [...(dialog(id)?.querySelectorAll("button") ?? [])].find((b) => b.textContent === label);
  const click = (el: Element | undefined) => act(() => (el as HTMLElement).click());

  const hostKey = (id: string, kind: string, previous: boolean): HostKeyRequest => ({
    requestId: id,
    kind,
    host: "Srv.lan",
    port: 2222,
    algorithm: "ssh-ed25519",
    fingerprint: `SHA256:new-${id}`,
    previous: previous ? { algorithm: "ssh-rsa", fingerprint: "SHA256:old", addedAt: 1 } : null,
  });

  it.each([
    ["ssh", false, "Host desconhecido", "Aceitar e salvar", "primary"],
    ["ssh", true, "ATENÇÃO: a chave do host mudou", "Aceitar nova chave", "danger"],
    ["rdp", false, "Certificado desconhecido (RDP)", "Aceitar e salvar", "primary"],
    ["ftps", true, "ATENÇÃO: o certificado FTPS mudou", "Aceitar novo certificado", "danger"],
  ])("a %s prompt (previous %s) is titled %j with %j", async (kind, previous, t, accept, cls) => {
    await act(() => useUiStore.getState().pushHostKey(hostKey("1", kind, previous)));
    expect(title("hostkey-prompt")).toBe(t);
    const text = dialog("hostkey-prompt")!.textContent!;
    expect(text).toContain("Srv.lan:2222");
    expect(text).toContain("SHA256:new-1");
    expect(text.includes("SHA256:old")).toBe(previous);
    expect(button("hostkey-prompt", accept)?.className).toBe(cls);
    expect(document.activeElement?.textContent).toBe("Rejeitar");
  });

  it("shows host-key prompts one at a time, oldest first; closing rejects", async () => {
    await act(() => {
      useUiStore.getState().pushHostKey(hostKey("a", "ssh", false));
      useUiStore.getState().pushHostKey(hostKey("b", "ssh", true));
      useUiStore.getState().pushHostKey(hostKey("c", "ssh", false));
    });
    expect(host.querySelectorAll("#hostkey-prompt")).toHaveLength(1);
    await click(button("hostkey-prompt", "Aceitar e salvar"));
    expect(title("hostkey-prompt")).toBe("ATENÇÃO: a chave do host mudou");
    await click(button("hostkey-prompt", "Rejeitar"));
    await click(dialog("hostkey-prompt")!.querySelector(".dialog-title button")!);
    await settle();
    expect(dialog("hostkey-prompt")).toBeNull();
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["hostkey_respond", { requestId: "a", accept: true }],
      ["hostkey_respond", { requestId: "b", accept: false }],
      ["hostkey_respond", { requestId: "c", accept: false }],
    ]);
  });

  const kbd = (
    id: string,
    fields: KbdRequest["fields"],
    name = "",
    instructions = "",
  ): KbdRequest => ({
    requestId: id,
    host: "srv",
    user: "ops",
    name,
    instructions,
    fields,
  });

  it("asks keyboard-interactive questions in order and sends the answers, or null", async () => {
    await act(() => {
      useUiStore.getState().pushKbd(
        kbd(
          "k1",
          [
            { prompt: "  Código OTP: ", echo: true },
            { prompt: "", echo: false },
          ],
          "  Duo  ",
          "  Digite os dois  ",
        ),
      );
      useUiStore.getState().pushKbd(kbd("k2", [{ prompt: "Senha:", echo: false }]));
    });
    expect(title("kbd-prompt")).toBe("Duo");
    const d = dialog("kbd-prompt")!;
    expect(d.textContent).toContain("ops@srv");
    expect(d.textContent).toContain("Digite os dois");
    const inputs = [...d.querySelectorAll("input")];
    expect(inputs.map((i) => [i.type, i.closest("label")?.textContent])).toEqual([
      ["text", "Código OTP:"],
      ["password", "Resposta"],
    ]);
    expect(document.activeElement).toBe(inputs[0]);
    const type = (el: HTMLInputElement, v: string) =>
      act(() => {
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        set.call(el, v);
        el.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await type(inputs[0]!, "123456");
    await type(inputs[1]!, "segredo");
    // Enter in a field sends.
    await act(() => d.querySelector("form")!.requestSubmit());
    expect(title("kbd-prompt")).toBe("Verificação do servidor");
    await click(button("kbd-prompt", "Cancelar"));
    await settle();
    expect(dialog("kbd-prompt")).toBeNull();
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["kbd_respond", { requestId: "k1", answers: ["123456", "segredo"] }],
      ["kbd_respond", { requestId: "k2", answers: null }],
    ]);
  });
});
