import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../shell/uiStore";
import { useUpdateStore } from "./updateStore";
import { normalizeWorkspace, useWorkspaceStore } from "../workspace/workspaceStore";
import { useLanguageStore } from "../i18n/languageStore";
import { checkForUpdates, kSkipKey } from "./checkForUpdates";
import { decideUpdate, progressPercent, readableSize } from "./updateDecision";

const offer = { version: "0.17.0", currentVersion: "0.16.0", notes: "" };

describe("decideUpdate", () => {
  it.each([
    ["dev, manual", { kind: "development" }, true, "package", null, { do: "toast", text: "dev" }],
    ["dev, automatic", { kind: "development" }, false, "package", null, { do: "nothing" }],
    [
      "failed, manual",
      { kind: "failed", error: "x" },
      true,
      "package",
      null,
      { do: "toast", text: "failed", error: "x" },
    ],
    [
      "failed, automatic",
      { kind: "failed", error: "x" },
      false,
      "package",
      null,
      { do: "nothing" },
    ],
    ["none, manual", { kind: "none" }, true, "appimage", null, { do: "toast", text: "latest" }],
    ["none, automatic", { kind: "none" }, false, "appimage", null, { do: "nothing" }],
    [
      "skipped, automatic",
      { kind: "found", offer },
      false,
      "appimage",
      "0.17.0",
      { do: "nothing" },
    ],
    [
      "skipped, manual",
      { kind: "found", offer },
      true,
      "package",
      "0.17.0",
      { do: "offer", selfInstall: false },
    ],
    [
      "other skipped",
      { kind: "found", offer },
      false,
      "appimage",
      "0.16.5",
      { do: "offer", selfInstall: true },
    ],
  ] as const)("%s", (_n, outcome, manual, kind, skipped, expected) => {
    expect(decideUpdate(outcome, manual, kind, skipped)).toMatchObject(expected);
  });

  it("shows sizes and shares of the download", () => {
    expect(readableSize(512, "en-US")).toBe("512 B");
    expect(readableSize(1536, "pt-BR")).toBe("1,5 KB");
    expect(readableSize(5 * 1024 * 1024, "en-US")).toBe("5.0 MB");
    expect([progressPercent(1, 3), progressPercent(5, 4), progressPercent(5, null)]).toEqual([
      33,
      100,
      null,
    ]);
  });
});

describe("checkForUpdates", () => {
  let fake: FakeBridge;
  const source = { manifestUrl: "https://releases.test/m.json", publicKey: "KEY" };
  beforeEach(() => {
    localStorage.clear();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    useWorkspaceStore.setState({
      workspace: normalizeWorkspace({ projects: [], settings: { update: source } }),
    });
    fake.handle("install_kind", () => "package");
    fake.handle("shell:update_check", () => offer);
  });
  afterEach(() => {
    fake.uninstall();
    useUiStore.setState({ toasts: [] });
    useUpdateStore.setState({ offer: null });
    useWorkspaceStore.setState({ workspace: null });
  });
  const toasts = () => useUiStore.getState().toasts.map((t) => [t.kind, t.text]);

  it("offers a newer version to a package install with the settings' source", async () => {
    await checkForUpdates(true);
    expect(fake.calls.find((c) => c.cmd === "shell:update_check")?.args).toEqual(source);
    expect(useUpdateStore.getState()).toMatchObject({ offer, selfInstall: false, source });
  });

  it("keeps quiet about a skipped version unless asked", async () => {
    localStorage.setItem(kSkipKey, "0.17.0");
    await checkForUpdates(false);
    expect(useUpdateStore.getState().offer).toBeNull();
    await checkForUpdates(true);
    expect(useUpdateStore.getState().offer).toEqual(offer);
  });

  it("reports failures and missing configuration only to a manual check", async () => {
    fake.handle("shell:update_check", () => {
      throw "falha ao baixar https://releases.test/m.json: recusado";
    });
    await checkForUpdates(false);
    expect(toasts()).toEqual([]);
    await checkForUpdates(true);
    expect(toasts()).toEqual([
      [
        "error",
        "Não foi possível procurar atualizações: falha ao baixar https://releases.test/m.json: recusado",
      ],
    ]);

    useUiStore.setState({ toasts: [] });
    useWorkspaceStore.setState({ workspace: normalizeWorkspace({ projects: [] }) });
    const before = fake.calls.length;
    await checkForUpdates(true);
    expect(fake.calls.slice(before).map((c) => c.cmd)).toEqual(["install_kind"]); // nothing fetched
    expect(toasts()[0]?.[1]).toMatch(/^As atualizações não estão configuradas/);
  });

  it("treats a failing install_kind as a development build", async () => {
    fake.handle("install_kind", () => {
      throw "x";
    });
    await checkForUpdates(true);
    expect(toasts()).toEqual([
      ["info", "Versão de desenvolvimento: a atualização automática fica desligada."],
    ]);
    expect(fake.calls.some((c) => c.cmd === "shell:update_check")).toBe(false);
  });
});

describe("updateStore install", () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge();
    useUpdateStore
      .getState()
      .setOffer(offer, true, { manifestUrl: "https://r.test/m", publicKey: "K" });
  });
  afterEach(() => fake.uninstall());

  it("follows the progress channel, then restarts; a failure keeps the offer with its text", async () => {
    const seen: unknown[] = [];
    fake.handle("shell:update_install", (args) => {
      const id = (args.onProgress as { __channel: number }).__channel;
      fake.__deliver([[id, { type: "progress", done: 5, total: 10 }]]);
      seen.push(useUpdateStore.getState().done, useUpdateStore.getState().phase);
      fake.__deliver([[id, { type: "installing" }]]);
      seen.push(useUpdateStore.getState().phase);
      return null;
    });
    fake.handle("shell:restart", () => null);
    await useUpdateStore.getState().install();
    expect(seen).toEqual([5, "downloading", "installing"]);
    expect(fake.calls.map((c) => c.cmd)).toEqual(["shell:update_install", "shell:restart"]);
    expect(fake.calls[0]?.args).toMatchObject({
      version: "0.17.0",
      manifestUrl: "https://r.test/m",
      publicKey: "K",
    });

    fake.handle("shell:update_install", () => {
      throw "a assinatura do pacote de atualização não confere";
    });
    await useUpdateStore.getState().install();
    expect(useUpdateStore.getState()).toMatchObject({
      phase: "error",
      error: "a assinatura do pacote de atualização não confere",
      offer,
    });
  });
});
