import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { provideShellAction } from "../shell/actions";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useVaultStore } from "../vault/vaultStore";
import { PasswordGenDialog } from "./PasswordGenDialog";
import { kPasswordGenKey } from "./settings";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("PasswordGenDialog", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  let closed: number;

  beforeEach(() => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    useUiStore.setState({ toasts: [] });
    useVaultStore.getState().reset();
    closed = 0;
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
    localStorage.removeItem(kPasswordGenKey);
  });

  const $ = <T extends HTMLElement = HTMLElement>(sel: string) => host.querySelector<T>(sel)!;
  const value = () => $<HTMLTextAreaElement>("#password-gen-value").value;
  const render = (props: Record<string, unknown>) =>
    act(async () => root.render(<PasswordGenDialog props={props} active close={() => closed++} />));

  it("hands the shown value to the editor's callback", async () => {
    const used: string[] = [];
    await render({ onUse: (v: string) => used.push(v) });
    const first = value();
    expect(first).toHaveLength(20);
    expect($("#password-gen-strength").textContent).toBe("Muito forte · 126 bits");
    await act(async () => $("#password-gen-again").click());
    expect(value()).not.toBe(first);
    await act(async () => $("#password-gen-use").click());
    expect(used).toEqual([value()]);
    expect(closed).toBe(1);
  });

  it("stores a changed setting and makes a new value with it", async () => {
    localStorage.setItem(kPasswordGenKey, JSON.stringify({ length: 100 }));
    await render({});
    expect(value()).toHaveLength(100);
    expect($<HTMLInputElement>('input[type="range"]').value).toBe("64");
    await act(async () => $('input[data-mode="words"]').click());
    expect(JSON.parse(localStorage.getItem(kPasswordGenKey)!)).toMatchObject({
      mode: "words",
      length: 100,
    });
    expect(value().split("-")).toHaveLength(7);
    expect($("#password-gen-strength").textContent).toBe("Boa · 61 bits");
  });

  it.each([
    [{ length: 20 }, 1],
    [{ mode: "words", words: 6 }, 1],
    [{ length: 128 }, 3],
  ])("gives the value %j %i line(s), so a long one is shown whole", async (stored, rows) => {
    localStorage.setItem(kPasswordGenKey, JSON.stringify(stored));
    await render({});
    expect($<HTMLTextAreaElement>("#password-gen-value").rows).toBe(rows);
  });

  it("grows the field for a pass phrase of twelve long words", async () => {
    localStorage.setItem(
      kPasswordGenKey,
      JSON.stringify({ mode: "words", words: 12, separator: " - ", addNumber: true }),
    );
    await render({});
    const field = $<HTMLTextAreaElement>("#password-gen-value");
    expect(field.rows * 54).toBeGreaterThanOrEqual(value().length);
  });

  it("copies through the back end and saves a new login with the value", async () => {
    fake.handle("secure_copy", () => null);
    let opened = 0;
    const stop = provideShellAction("openVaultTab", () => opened++);
    await render({});
    await act(async () => $("#password-gen-copy").click());
    expect(fake.calls.find((c) => c.cmd === "secure_copy")?.args).toEqual({ text: value() });
    expect(useUiStore.getState().toasts.at(-1)).toMatchObject({
      kind: "info",
      text: "Copiado — some da área de transferência em 30 s.",
    });
    const shown = value();
    await act(async () => $("#password-gen-save").click());
    expect([closed, opened]).toEqual([1, 1]);
    expect(useVaultStore.getState().draft).toMatchObject({ kind: "login", password: shown });
    stop();
  });
});
