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
import { useTabStore } from "../tabs/tabStore";
import { ConnectionsSidebar, portList } from "./ConnectionsSidebar";
import { useTreeSelection } from "./treeSelection";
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
    useTreeSelection.setState({ selected: null });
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

describe("ConnectionsSidebar with many rows", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  const inSight = 10;
  const height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight");
  const folders = 20;
  const perFolder = 50;
  const id = (f: number, i: number) => `c${f}-${i}`;
  const total = 1 + folders * (perFolder + 1);

  beforeEach(async () => {
    // Ten rows in sight: jsdom lays nothing out.
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("tree") ? inSight * 24 : 0;
      },
    });
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    localStorage.clear();
    const nodes = Array.from({ length: folders }, (_, f) => ({
      kind: "folder",
      id: `f${f}`,
      name: `site ${String(f).padStart(2, "0")}`,
      expanded: true,
      children: Array.from({ length: perFolder }, (_, i) => ({
        ...ssh(`server-${f}-${String(i).padStart(2, "0")}`, `h${f}.${i}`),
        id: id(f, i),
      })),
    }));
    fake.handle("workspace_load", () => ({
      version: 1,
      projects: [{ id: "p1", name: "Fleet", nodes }],
      settings: {},
    }));
    fake.handle("workspace_save", () => null);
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
    if (height) Object.defineProperty(HTMLElement.prototype, "clientHeight", height);
    useTreeSelection.setState({ selected: null });
    useTabStore.setState({ tabs: [], activeId: null });
  });

  const tree = () => host.querySelector(".tree") as HTMLElement;
  const drawn = () => [...host.querySelectorAll<HTMLElement>(".tree-row")];
  const selectedRow = () => host.querySelector<HTMLElement>(".tree-row.selected");
  const key = (k: string) =>
    act(() => void tree().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
  const inView = () => {
    const top = Number(selectedRow()?.dataset.index) * 24;
    return top >= tree().scrollTop && top + 24 <= tree().scrollTop + inSight * 24;
  };
  const typeFilter = (text: string) => {
    const input = host.querySelector("#tree-filter") as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };

  it("draws only the rows in sight, and keys move the selection to rows not drawn yet", () => {
    expect(tree().dataset.rows).toBe(String(total));
    expect(drawn().length).toBeLessThanOrEqual(inSight + 10);
    act(() => drawn()[1]!.click());
    expect(selectedRow()?.dataset.nodeId).toBe(id(0, 0));
    // (key, the row selected after it)
    const steps: Array<[string, string]> = [
      ["End", id(folders - 1, perFolder - 1)],
      ["ArrowUp", id(folders - 1, perFolder - 2)],
      ["PageUp", id(folders - 1, perFolder - 2 - inSight)],
      ["Home", "f0"],
      ["ArrowDown", id(0, 0)],
      ["PageDown", id(0, inSight)],
    ];
    for (const [k, want] of steps) {
      key(k);
      expect([k, selectedRow()?.dataset.nodeId, inView()]).toEqual([k, want, true]);
      expect(drawn().length).toBeLessThanOrEqual(inSight + 10);
    }
    // Left closes the selected open folder, Right opens it again.
    key("Home");
    key("ArrowLeft");
    expect(tree().dataset.rows).toBe(String(total - perFolder));
    key("ArrowRight");
    expect(tree().dataset.rows).toBe(String(total));
  });

  it("keeps a row found with the filter in sight once the filter is cleared", () => {
    // From the tree's end; the short filtered list brings the box back to its top, as the
    // browser does when the content shrinks.
    act(() => drawn()[1]!.click());
    key("End");
    expect(tree().scrollTop).toBeGreaterThan(0);
    // A row near the top: in sight at the top, where the box already is.
    typeFilter("server-0-03");
    act(() => {
      tree().scrollTop = 0;
      tree().dispatchEvent(new Event("scroll"));
    });
    expect(drawn().map((r) => r.dataset.nodeId)).toEqual(["f0", id(0, 3)]);
    act(() => drawn()[1]!.click());
    typeFilter("");
    expect(tree().dataset.rows).toBe(String(total));
    expect(selectedRow()?.dataset.nodeId).toBe(id(0, 3));
    expect(inView()).toBe(true);
  });

  it("selects the active tab's connection and brings its row into sight", () => {
    const tab = (tabId: string, connectionId: string) =>
      ({ id: tabId, connectionId, status: "connected", title: connectionId }) as never;
    act(() =>
      useTabStore.setState({ tabs: [tab("t1", id(12, 5)), tab("t2", id(0, 2))], activeId: "t1" }),
    );
    expect(selectedRow()?.dataset.nodeId).toBe(id(12, 5));
    expect(inView()).toBe(true);
    // Its dot says it is connected.
    expect(selectedRow()?.querySelector(".status-dot.connected")).not.toBeNull();
    act(() => useTabStore.setState({ activeId: "t2" }));
    expect(selectedRow()?.dataset.nodeId).toBe(id(0, 2));
    expect(inView()).toBe(true);
  });
});
