import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { ExportDialog } from "./ExportDialog";
import { ImportDialog } from "./ImportDialog";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function typeInto(el: HTMLInputElement, text: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

describe("export and import dialogs", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  let closed: number;
  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    closed = 0;
    const keyed = newConnection("ssh");
    keyed.id = "k";
    keyed.name = "bastion";
    keyed.ssh = { ...keyed.ssh!, auth: { method: "privateKey", keyPath: "~/.ssh/id" } };
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        { id: "p", name: "Prod", nodes: [keyed] },
        { id: "q", name: "Lab", nodes: [] },
      ],
      settings: {},
    }));
    fake.handle("workspace_save", () => null);
    fake.handle("secret_status", () => ({}));
    useWorkspaceStore.setState({ workspace: null });
    useUiStore.setState({ toasts: [] });
    await useWorkspaceStore.getState().load();
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
  });
  const $ = <T extends Element>(sel: string) => host.querySelector(sel) as T;

  it("imports a sealed file's projects, renaming a taken name, and reports tunnels", async () => {
    fake.handle("shell:dialog_open", () => ["/tmp/x.pallwyn"]);
    fake.handle("import_peek", () => ({ encrypted: true, projectCount: null }));
    fake.handle("import_file", (a) => {
      if (a.password !== "pw") throw "Senha incorreta ou arquivo corrompido";
      return {
        projects: [
          { id: "n", name: "Prod", nodes: [], tunnels: [{ id: "t" }], tunnelFolders: null },
        ],
        secretsImported: 2,
      };
    });
    await act(async () => root.render(<ImportDialog props={{}} active close={() => closed++} />));
    expect($<HTMLButtonElement>("#import-run").disabled).toBe(true);
    await act(async () => $<HTMLButtonElement>("#import-choose").click());
    await act(settle);
    expect(host.textContent).toContain(
      "Arquivo criptografado — informe a senha usada na exportação.",
    );
    expect($<HTMLButtonElement>("#import-run").disabled).toBe(true); // no password yet
    act(() => typeInto($("#import-password"), "bad"));
    await act(async () => $<HTMLButtonElement>("#import-run").click());
    expect($("#import-error").textContent).toBe("Senha incorreta ou arquivo corrompido");
    act(() => typeInto($("#import-password"), "pw"));
    await act(async () => $<HTMLButtonElement>("#import-run").click());
    expect(closed).toBe(1);
    expect(useWorkspaceStore.getState().workspace!.projects.map((p) => p.name)).toEqual([
      "Prod",
      "Lab",
      "Prod (importado)",
    ]);
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "1 projeto(s) importado(s), 2 senha(s) no cofre. Túneis: 1, pastas de túneis: 0.",
    ]);
  });

  it("exports the preselected project with its key files only when a password is set", async () => {
    fake.handle("shell:dialog_save", () => "/tmp/Prod.pallwyn");
    fake.handle("export_projects", () => null);
    await act(async () =>
      root.render(<ExportDialog props={{ projectIds: ["p"] }} active close={() => closed++} />),
    );
    await act(settle);
    expect(host.textContent).toContain(
      "Para levar as chaves junto, defina uma senha para o arquivo.",
    );
    act(() => typeInto($("#export-password"), "a"));
    act(() => typeInto($("#export-confirm"), "b"));
    await act(async () => $<HTMLButtonElement>("#export-run").click());
    expect($("#export-error").textContent).toBe("As senhas não conferem.");
    act(() => typeInto($("#export-confirm"), "a"));
    expect($("#export-error").textContent).toBe(""); // gone once they match, before a click
    await act(async () => $<HTMLButtonElement>("#export-run").click());
    const save = fake.calls.find((c) => c.cmd === "shell:dialog_save");
    expect(save?.args.defaultPath).toBe("Prod.pallwyn");
    const call = fake.calls.find((c) => c.cmd === "export_projects");
    expect(call?.args).toMatchObject({
      path: "/tmp/Prod.pallwyn",
      password: "a",
      includeKeyFiles: true,
    });
    expect((call?.args.projects as Array<{ id: string }>).map((p) => p.id)).toEqual(["p"]);
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "1 projeto(s) exportado(s) com senha.",
    ]);
    expect(closed).toBe(1);
  });
});
