import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import { resetAvailable } from "../ipc/availableStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { ConnectionDialog } from "./ConnectionDialog";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Types into a React-controlled input the way a user's keystrokes reach it.
function typeInto(el: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  setter.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

describe("ConnectionDialog", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  let saved: unknown[];
  let closed: number;

  const existing = (() => {
    const n = newConnection("ssh");
    return { ...n, id: "c1", name: "old", ssh: { ...n.ssh!, host: "h", username: "u" } };
  })();

  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    saved = [];
    closed = 0;
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        {
          id: "p",
          name: "P",
          nodes: [{ kind: "folder", id: "f", name: "F", children: [existing] }],
        },
      ],
      settings: {},
    }));
    fake.handle("workspace_save", (a) => {
      saved.push(a.workspace);
      return null;
    });
    fake.handle("secret_status", () => ({ c1: { hasPassword: true } }));
    fake.handle("secret_patch", () => null);
    useWorkspaceStore.setState({ workspace: null });
    useUiStore.setState({ toasts: [] });
    await useWorkspaceStore.getState().load();
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
  });

  const open = async (props: Record<string, unknown>) => {
    await act(async () =>
      root.render(<ConnectionDialog props={props} active close={() => closed++} />),
    );
    await act(settle);
  };
  const $ = <T extends Element>(sel: string) => host.querySelector(sel) as T;
  const clickTab = (tab: string) => act(() => $<HTMLButtonElement>(`[data-tab='${tab}']`).click());

  it("creates an SSH connection in a folder with its password in the vault only", async () => {
    await open({ projectId: "p", parentId: "f" });
    act(() => typeInto($("#connection-host"), " 10.0.0.9 "));
    act(() => typeInto($("#connection-user"), "root"));
    clickTab("auth");
    act(() => typeInto($("#connection-password"), "pw-123"));
    await act(async () => $<HTMLButtonElement>("#connection-save").click());
    await act(async () => useWorkspaceStore.getState().whenSaved());
    const patch = fake.calls.find((c) => c.cmd === "secret_patch");
    expect(patch?.args.patch).toEqual({
      password: { op: "set", value: "pw-123" },
      passphrase: { op: "keep" },
      privateKey: { op: "keep" },
    });
    const last = JSON.stringify(saved.at(-1));
    expect(last).not.toContain("pw-123");
    const folder = useWorkspaceStore.getState().workspace!.projects[0]!.nodes[0] as {
      children: Array<{ name: string; ssh: { host: string } }>;
    };
    expect(folder.children[1]).toMatchObject({ name: "10.0.0.9", ssh: { host: "10.0.0.9" } });
    expect(patch?.args.id).toBe((folder.children[1] as unknown as { id: string }).id);
    expect(closed).toBe(1);
  });

  it("keeps Salvar disabled until something changes; removing the stored password clears only it", async () => {
    await open({ projectId: "p", connectionId: "c1" });
    expect($<HTMLButtonElement>("#connection-save").disabled).toBe(true);
    clickTab("auth");
    const remove = [...host.querySelectorAll("label.check")].find(
      (l) => l.textContent === "Remover valor salvo",
    );
    expect($<HTMLInputElement>("#connection-password").placeholder).toContain("salva no cofre");
    act(() => (remove!.querySelector("input") as HTMLInputElement).click());
    expect($<HTMLInputElement>("#connection-password").disabled).toBe(true);
    expect($<HTMLButtonElement>("#connection-save").disabled).toBe(false);
    await act(async () => $<HTMLButtonElement>("#connection-save").click());
    const patch = fake.calls.find((c) => c.cmd === "secret_patch");
    expect(patch?.args).toEqual({
      id: "c1",
      patch: { password: { op: "clear" }, passphrase: { op: "keep" }, privateKey: { op: "keep" } },
    });
  });

  it("saves the connection and reports a locked vault", async () => {
    fake.handle("secret_patch", () => {
      throw "O cofre está bloqueado";
    });
    await open({ projectId: "p", connectionId: "c1" });
    clickTab("auth");
    act(() => typeInto($("#connection-password"), "x"));
    await act(async () => $<HTMLButtonElement>("#connection-save").click());
    expect(useUiStore.getState().toasts.map((t) => t.text)).toEqual([
      "Conexão salva, mas a senha não foi gravada no cofre: O cofre está bloqueado",
    ]);
    expect(saved.length).toBeGreaterThan(0);
  });

  it("moves the FTP port with implicit TLS and shows a failed check on its tab", async () => {
    await open({ projectId: "p" });
    await act(async () => $<HTMLButtonElement>("[data-kind='ftp']").click());
    const security = host.querySelectorAll("select")[0] as HTMLSelectElement;
    const change = (v: string) =>
      act(() => {
        security.value = v;
        security.dispatchEvent(new Event("change", { bubbles: true }));
      });
    change("implicit");
    expect($<HTMLInputElement>("#connection-port").value).toBe("990");
    change("none");
    expect($<HTMLInputElement>("#connection-port").value).toBe("21");
    await act(async () => $<HTMLButtonElement>("#connection-save").click());
    expect($("#connection-error").textContent).toBe("Informe o host.");
    expect(closed).toBe(0);
  });

  // A field appearing or going while the user types would move the next one from under the
  // pointer: the password stays in place, disabled while it does not apply.
  it.each([
    ["rdp", "user name typed"],
    ["ftp", "user name typed"],
    ["vnc", "server without password ticked"],
  ] as const)("the %s editor keeps its password field in place (%s)", async (kind, _what) => {
    await open({ projectId: "p" });
    await act(async () => $<HTMLButtonElement>(`[data-kind='${kind}']`).click());
    const fields = () => host.querySelectorAll(".field").length;
    const password = () => $<HTMLInputElement>("#connection-password");
    const before = fields();
    expect(password()).not.toBeNull();
    if (kind === "vnc") {
      expect(password().disabled).toBe(false);
      const box = [...host.querySelectorAll("label.check")].find(
        (l) => l.textContent === "Servidor sem senha",
      );
      act(() => (box!.querySelector("input") as HTMLInputElement).click());
      expect(password().disabled).toBe(true);
    } else {
      expect(password().disabled).toBe(true);
      const user = [...host.querySelectorAll(".field")]
        .find((f) => f.querySelector(".field-label")?.textContent === "Usuário")!
        .querySelector("input") as HTMLInputElement;
      act(() => typeInto(user, "maria"));
      expect(password().disabled).toBe(false);
    }
    expect(fields()).toBe(before);
  });

  it("takes a typed serial port path beside the detected ones", async () => {
    fake.handle("serial_ports", () => [{ name: "/dev/ttyUSB0", description: "FTDI" }]);
    await open({ projectId: "p", parentId: "f" });
    await act(async () => $<HTMLButtonElement>("[data-kind='serial']").click());
    await act(settle);
    const options = () =>
      [...host.querySelectorAll("#serial-port-list option")].map((o) => o.textContent);
    expect(options()).toEqual(["Escolha…", "/dev/ttyUSB0 — FTDI"]);
    const list = $<HTMLSelectElement>("#serial-port-list");
    act(() => {
      list.value = "/dev/ttyUSB0";
      list.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect($<HTMLInputElement>("#serial-port").value).toBe("/dev/ttyUSB0");
    // A typed path the list lacks is kept, and offered marked as not found.
    act(() => typeInto($("#serial-port"), "/dev/serial/by-id/usb-FTDI_A1-if00-port0"));
    expect(options().at(-1)).toBe("/dev/serial/by-id/usb-FTDI_A1-if00-port0 (não encontrada)");
    expect(list.value).toBe("/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    await act(async () => $<HTMLButtonElement>("#connection-save").click());
    await act(async () => useWorkspaceStore.getState().whenSaved());
    const folder = useWorkspaceStore.getState().workspace!.projects[0]!.nodes[0] as {
      children: Array<{ serial?: { port: string } }>;
    };
    expect(folder.children[1]?.serial?.port).toBe("/dev/serial/by-id/usb-FTDI_A1-if00-port0");
  });

  it("keeps a database's fields per engine and tests them with the jump chain", async () => {
    const bastion = newConnection("ssh");
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        {
          id: "p",
          name: "P",
          nodes: [
            { ...bastion, id: "b1", name: "bastion", ssh: { ...bastion.ssh!, host: "bastion" } },
          ],
        },
      ],
      settings: {},
    }));
    await reloadWorkspace();
    let tested: Record<string, unknown> | null = null;
    fake.handle("db_test", (a) => {
      tested = a.args as Record<string, unknown>;
      return {
        version:
          "PostgreSQL 16.4 (Debian 16.4-1.pgdg120+2) on x86_64-pc-linux-gnu, compiled by gcc (Debian 12.2.0-14) 12.2.0, 64-bit",
        database: "loja",
      };
    });
    resetAvailable();
    await open({ projectId: "p" });
    await act(async () => $<HTMLButtonElement>("[data-kind='db']").click());
    const port = () => $<HTMLInputElement>("#connection-port").value;
    expect(port()).toBe("5432");
    const engine = $<HTMLSelectElement>("#connection-db-engine");
    act(() => {
      engine.value = "mongodb";
      engine.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(port()).toBe("27017");
    act(() => {
      engine.value = "postgres";
      engine.dispatchEvent(new Event("change", { bubbles: true }));
    });
    act(() => typeInto($("#connection-host"), "db.lan"));
    act(() => typeInto($("#connection-db-database"), "loja"));
    act(() => typeInto($("#connection-db-username"), "ana"));
    expect($("#connection-db-auth-source")).toBeNull();
    clickTab("advanced");
    const jump = host.querySelector<HTMLSelectElement>(".field select:not(#connection-db-tls)");
    act(() => {
      jump!.value = "b1";
      jump!.dispatchEvent(new Event("change", { bubbles: true }));
    });
    const tls = $<HTMLSelectElement>("#connection-db-tls");
    act(() => {
      tls.value = "off";
      tls.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(host.textContent).not.toContain("Aceitar o certificado do servidor");

    const testButton = [...host.querySelectorAll("button")].find(
      (b) => b.textContent === "Testar conexão",
    ) as HTMLButtonElement;
    expect(testButton.disabled).toBe(false);
    await act(async () => testButton.click());
    await act(settle);
    expect(tested).toMatchObject({
      db: { engine: "postgres", host: "db.lan", port: 5432, database: "loja", username: "ana" },
      secret: null,
      jump: { connection: { id: "b1" } },
    });
    const result = $<HTMLElement>("#connection-test-result");
    expect(result.textContent).toBe("Conectou: PostgreSQL 16.4");
    expect(result.title).toMatch(/^Conectou: PostgreSQL 16\.4 \(Debian .* 64-bit$/);

    // The server's refusal and its hint, two lines of its own, read as two sentences.
    fake.handle("db_test", () => {
      throw 'connection to server at "db.lan", port 5432 failed: Conexão recusada\n\tIs the server running on that host?';
    });
    await act(async () => testButton.click());
    await act(settle);
    const refused = $<HTMLElement>("#connection-test-result");
    expect(refused.className).toBe("form-error");
    expect(refused.textContent).toBe(
      'connection to server at "db.lan", port 5432 failed: Conexão recusada. Is the server running on that host?',
    );
    expect(refused.title).toBe(refused.textContent);
  });
  it("offers SQL Server and MongoDB with their own fields and tests them", async () => {
    let tested: Record<string, unknown> | null = null;
    fake.handle("db_test", (a) => {
      tested = a.args as Record<string, unknown>;
      return { version: "MongoDB 7.0.2", database: "test" };
    });
    resetAvailable();
    await open({ projectId: "p" });
    await act(async () => $<HTMLButtonElement>("[data-kind='db']").click());
    const engine = $<HTMLSelectElement>("#connection-db-engine");
    const labels = [...engine.options].map((o) => o.textContent);
    expect(labels).toEqual(expect.arrayContaining(["SQL Server", "MongoDB"]));
    const pick = (v: string) =>
      act(() => {
        const select = $<HTMLSelectElement>("#connection-db-engine");
        select.value = v;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
    pick("sqlserver");
    expect($<HTMLInputElement>("#connection-port").value).toBe("1433");
    expect($("#connection-db-file")).toBeNull();
    clickTab("advanced");
    expect($("#connection-db-auth-source")).toBeNull();
    clickTab("general");

    pick("mongodb");
    expect($<HTMLInputElement>("#connection-port").value).toBe("27017");
    act(() => typeInto($("#connection-host"), "::1"));
    clickTab("advanced");
    act(() => typeInto($("#connection-db-auth-source"), "loja"));
    const testButton = [...host.querySelectorAll("button")].find(
      (b) => b.textContent === "Testar conexão",
    ) as HTMLButtonElement;
    // No user name is needed on MongoDB.
    expect(testButton.disabled).toBe(false);
    await act(async () => testButton.click());
    await act(settle);
    expect(tested).toMatchObject({
      db: { engine: "mongodb", host: "::1", port: 27017, authSource: "loja", tls: "prefer" },
    });
    expect(host.textContent).toContain("Conectou: MongoDB 7.0.2");
  });
});
