import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { newConnection } from "../connections/defaults";
import type { ConnectionNode } from "../connections/types";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { provideShellAction } from "../shell/actions";
import { registerTabContent } from "../shell/tabContent";
import { ConnectionsSidebar, portList } from "./ConnectionsSidebar";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const ssh = (name: string, host: string): ConnectionNode => {
  const n = newConnection("ssh");
  return { ...n, id: name, name, ssh: { ...n.ssh!, host, username: "root" } };
};

describe("ConnectionsSidebar", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(async () => {
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    localStorage.clear();
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [
        {
          id: "p1",
          name: "Alpha",
          nodes: [
            ssh("server10", "a"),
            ssh("server9", "b"),
            { kind: "folder", id: "f", name: "zeta", children: [ssh("db", "prod.lan")] },
          ],
        },
        { id: "p2", name: "Beta", nodes: [ssh("other", "x")] },
      ],
      settings: {},
    }));
    fake.handle("workspace_save", () => null);
    fake.handle("secret_delete", () => null);
    fake.handle("local_shells", () => []);
    fake.handle("wsl_list", () => []);
    await reloadWorkspace();
    ({ host, root } = mountHost());
    await act(async () => root.render(<ConnectionsSidebar />));
    await act(settle);
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
    useUiStore.setState({ confirmReq: null });
  });

  const names = () => [...host.querySelectorAll(".tree-name")].map((e) => e.textContent);

  it("shows every level sorted, folders first and digits as numbers; a folder starts collapsed", () => {
    expect(names()).toEqual(["Alpha", "zeta", "server9", "server10", "Beta", "other"]);
  });

  it("keeps a project's whole row for its name: its buttons lie over it, and a cut name tells itself", () => {
    const project = host.querySelector('[data-project-row="p1"]') as HTMLElement;
    const name = project.querySelector(".tree-name") as HTMLElement;
    // The buttons sit in a box of their own, drawn over the row rather than beside the name.
    const actions = project.querySelector(".tree-project-actions");
    expect(actions?.querySelector("[data-action='new-connection']")).not.toBeNull();
    expect(name.nextElementSibling).toBe(actions);
    expect(
      [...host.querySelectorAll(".tree-name")]
        .filter((e) => e.textContent !== "ESTE COMPUTADOR")
        .map((e) => e.getAttribute("title")),
    ).toEqual(names().filter((n) => n !== "ESTE COMPUTADOR"));
  });

  it("filters with the folder's contents shown and projects without matches hidden", async () => {
    const input = host.querySelector("#tree-filter") as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(input, " PROD ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(names()).toEqual(["Alpha", "zeta", "db"]);
  });

  it("deletes the selected connection with Delete after asking, and its secrets go too", async () => {
    const row = host.querySelector("[data-node-id='server9']") as HTMLElement;
    act(() => row.click());
    act(() =>
      host
        .querySelector(".tree")!
        .dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true })),
    );
    const req = useUiStore.getState().confirmReq;
    expect(req?.message).toBe(
      'Excluir a conexão "server9"? Senhas salvas e túneis vinculados também serão removidos.',
    );
    await act(async () => req?.resolve("confirm", false));
    await act(settle);
    expect(names()).toEqual(["Alpha", "zeta", "server10", "Beta", "other"]);
    expect(fake.calls.find((c) => c.cmd === "secret_delete")?.args).toEqual({ ids: ["server9"] });
  });

  it("enables a connection's tool entries only while something answers them", () => {
    const menu = () => {
      const row = host.querySelector("[data-node-id='server9']") as HTMLElement;
      act(() => void row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
      const items = useUiStore.getState().menu?.items ?? [];
      return Object.fromEntries(
        ["Ping", "Rota (MTR)", "Testar portas…", "Saúde do servidor", "Conectar"].map((l) => [
          l,
          items.find((i) => i.label === l)?.disabled === true,
        ]),
      );
    };
    // Tabs open here, but no tool screen or port check is there to answer them.
    provideShellAction("openToolTab", () => undefined);
    expect(menu()).toEqual({
      Ping: true,
      "Rota (MTR)": true,
      "Testar portas…": true,
      "Saúde do servidor": true,
      Conectar: false,
    });
    const stop = provideShellAction("openPortCheck", () => undefined);
    registerTabContent("ping", () => null);
    expect(menu()).toMatchObject({ Ping: false, "Testar portas…": false, "Rota (MTR)": true });
    // A greyed entry says why; a live one has nothing to explain.
    const items = useUiStore.getState().menu?.items ?? [];
    const title = (l: string) => items.find((i) => i.label === l)?.title;
    expect(title("Rota (MTR)")).toBe("Esta função ainda não está disponível nesta versão.");
    expect(title("Saúde do servidor")).toBe("Esta função ainda não está disponível nesta versão.");
    expect(title("Ping")).toBeUndefined();
    stop();
  });

  it("offers the connection's own port first, then the usual ones of its kind", () => {
    const rdp = newConnection("rdp");
    rdp.rdp = { ...rdp.rdp!, host: "w", port: 3390 };
    expect(portList(rdp)).toEqual([3390, 3389, 445, 135]);
    const web = newConnection("web");
    web.web = { ...web.web!, url: "https://panel" };
    expect(portList(web)).toEqual([443, 80]);
  });
});
