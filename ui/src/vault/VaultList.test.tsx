import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { mountHost, unmountHost } from "../testing/mount";
import { type FakeVault, installFakeVault, summary } from "./testing/fakeVault";
import { VaultView } from "./VaultView";
import { useVaultStatusStore } from "./vaultStatusStore";
import { useVaultStore } from "./vaultStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// 2,000 items in 20 folders ("Pasta 00" …), each folder's items "Item ff-ii".
describe("VaultView with many items", () => {
  let fake: FakeBridge;
  let vault: FakeVault;
  let host: HTMLDivElement;
  let root: Root;
  const inSight = 10;
  const folders = 20;
  const perFolder = 100;
  const total = folders * (perFolder + 1);
  const two = (n: number) => String(n).padStart(2, "0");
  const id = (f: number, i: number) => `i${two(f)}-${two(i)}`;
  const height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight");

  beforeEach(async () => {
    vi.useFakeTimers();
    // Ten rows in sight: jsdom lays nothing out.
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("vault-tree") ? inSight * 24 : 0;
      },
    });
    localStorage.clear();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    const items = [];
    for (let f = 0; f < folders; f++)
      for (let i = 0; i < perFolder; i++)
        items.push(
          summary({
            id: id(f, i),
            title: `Item ${two(f)}-${two(i)}`,
            folder: `Pasta ${two(f)}`,
            username: `user${f}.${i}`,
          }),
        );
    vault = installFakeVault(fake, items);
    useVaultStore.getState().reset();
    useVaultStatusStore.setState({ status: { exists: true, unlocked: true } });
    useUiStore.setState({ toasts: [], dialog: null, menu: null });
    ({ host, root } = mountHost());
    await act(async () => root.render(<VaultView />));
    await settle();
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
    if (height) Object.defineProperty(HTMLElement.prototype, "clientHeight", height);
    vi.useRealTimers();
  });

  const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
  const list = () => host.querySelector("#vault-tree") as HTMLElement;
  const drawn = () => [...host.querySelectorAll<HTMLElement>(".vault-rows > .vault-row")];
  const row = (itemId: string) => host.querySelector<HTMLElement>(`[data-item-id="${itemId}"]`);
  const selectedRow = () => host.querySelector<HTMLElement>(".vault-row.selected");
  const key = (k: string) =>
    act(() => void list().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
  const inView = (el: HTMLElement | null) => {
    const top = Number(el?.dataset.index) * 24;
    return el !== null && top >= list().scrollTop && top + 24 <= list().scrollTop + inSight * 24;
  };
  const search = async (text: string) => {
    const input = host.querySelector("#vault-search") as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };
  const fewDrawn = (rows = total) => {
    expect(list().dataset.rows).toBe(String(rows));
    expect(drawn().length).toBeLessThanOrEqual(inSight + 10);
  };

  it("draws only the rows in sight, and keys move the selection to rows not drawn yet", () => {
    fewDrawn();
    expect(host.querySelector("#vault-count")?.textContent).toBe(`${folders * perFolder} itens`);
    act(() => row(id(0, 0))!.click());
    // (key, the item selected after it; a folder row by its path)
    const steps: Array<[string, string]> = [
      ["End", id(folders - 1, perFolder - 1)],
      ["ArrowUp", id(folders - 1, perFolder - 2)],
      ["PageUp", id(folders - 1, perFolder - 2 - inSight)],
      ["Home", "Pasta 00"],
      ["ArrowDown", id(0, 0)],
      ["PageDown", id(0, inSight)],
    ];
    for (const [k, want] of steps) {
      key(k);
      const at = selectedRow() ?? host.querySelector<HTMLElement>(".vault-row.folder.current");
      expect([k, at?.dataset.itemId ?? at?.dataset.folder, inView(at)]).toEqual([k, want, true]);
      fewDrawn();
    }
    // Left closes the current open folder, Right opens it again.
    key("Home");
    key("ArrowLeft");
    fewDrawn(total - perFolder);
    key("ArrowRight");
    fewDrawn();
  });

  it("a closed folder keeps its count and hides its rows; the search opens it", async () => {
    act(() => host.querySelector<HTMLElement>('[data-folder="Pasta 00"]')!.click());
    fewDrawn(total - perFolder);
    expect(host.querySelector('[data-folder="Pasta 00"] .count')?.textContent).toBe("100");
    await search("item 00-5");
    // Pasta 00 and its items 50…59.
    fewDrawn(11);
    expect(host.querySelector("#vault-shown")?.textContent).toContain("10 encontrado(s)");
  });

  it("keeps an item found with the search in sight once the search is cleared", async () => {
    await search("item 17-42");
    act(() => row(id(17, 42))!.click());
    await search("");
    fewDrawn();
    expect(inView(row(id(17, 42)))).toBe(true);
  });

  it("brings a moved item and a saved one into sight", async () => {
    // The first item moved to the last folder, its row far down.
    await act(() => useVaultStore.getState().moveItem(id(0, 0), `Pasta ${two(folders - 1)}`));
    await settle();
    expect(row(id(0, 0))?.dataset.dropFolder).toBe(`Pasta ${two(folders - 1)}`);
    expect(inView(row(id(0, 0)))).toBe(true);
    // Back at the top, a saved item far away comes into sight too.
    act(() => {
      list().scrollTop = 0;
      list().dispatchEvent(new Event("scroll"));
    });
    const far = vault.items.find((i) => i.id === id(12, 60))!;
    await act(() => useVaultStore.getState().startEdit(far.id));
    const draft = useVaultStore.getState().draft!;
    await act(() => useVaultStore.getState().save({ ...draft, title: "Item 12-60 novo" }));
    await settle();
    expect(inView(selectedRow())).toBe(true);
    expect(selectedRow()?.dataset.itemId).toBe(far.id);
  });

  it("opens a far row's menu for that row, and edits it on a double click", () => {
    act(() => row(id(0, 0))!.click());
    key("End");
    const last = row(id(folders - 1, perFolder - 1))!;
    act(() => row(id(folders - 1, perFolder - 3))!.click());
    act(() => void last.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    expect(useVaultStore.getState().selectedId).toBe(id(folders - 1, perFolder - 1));
    expect(useUiStore.getState().menu?.items.length).toBeGreaterThan(0);
    act(() => void last.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(useVaultStore.getState().draft?.title).toBe(`Item ${two(folders - 1)}-99`);
  });
});
