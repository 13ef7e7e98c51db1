import { act, createElement } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { useUiStore } from "../shell/uiStore";
import { mountHost, unmountHost } from "../testing/mount";
import { installFakeVault, summary } from "./testing/fakeVault";
import { VaultView } from "./VaultView";
import { useVaultStatusStore } from "./vaultStatusStore";
import { useVaultStore } from "./vaultStore";

// How often the list and the card are drawn; each wraps the real component.
const renders = vi.hoisted(() => ({ tree: 0, card: 0 }));
vi.mock("./VaultTree", async (importOriginal) => {
  const real = await importOriginal<typeof import("./VaultTree")>();
  return {
    ...real,
    VaultTree: (props: Parameters<typeof real.VaultTree>[0]) => {
      renders.tree++;
      return createElement(real.VaultTree, props);
    },
  };
});
vi.mock("./ItemCard", async (importOriginal) => {
  const real = await importOriginal<typeof import("./ItemCard")>();
  return {
    ...real,
    ItemCard: (props: Parameters<typeof real.ItemCard>[0]) => {
      renders.card++;
      return createElement(real.ItemCard, props);
    },
  };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The page has no layout here: the test says what is in view, for the one shared observer.
const sight = vi.hoisted(() => ({
  watched: new Set<Element>(),
  report: (_el: Element, _inView: boolean) => undefined as void,
}));
class FakeObserver {
  constructor(callback: IntersectionObserverCallback) {
    sight.report = (el, inView) =>
      callback(
        [{ target: el, isIntersecting: inView } as IntersectionObserverEntry],
        this as unknown as IntersectionObserver,
      );
  }
  observe(el: Element) {
    sight.watched.add(el);
  }
  unobserve(el: Element) {
    sight.watched.delete(el);
  }
  disconnect() {}
}

describe("the vault's code clock", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(async () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    vi.useFakeTimers();
    fake = installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    const items = [
      summary({ id: "otp", title: "Bank", totp: "JBSWY3DPEHPK3PXP" }),
      ...Array.from({ length: 50 }, (_, n) =>
        summary({ id: `i${n}`, title: `Item ${n}`, totp: n % 2 ? "JBSWY3DPEHPK3PXP" : undefined }),
      ),
    ];
    const vault = installFakeVault(fake, items);
    vault.codes = items
      .filter((i) => i.totp)
      .map((i) => ({ id: i.id, code: "12345678", remaining: 20, period: 30 }));
    useVaultStore.getState().reset();
    useVaultStatusStore.setState({ status: { exists: true, unlocked: true } });
    useUiStore.setState({ toasts: [], dialog: null });
    ({ host, root } = mountHost());
    await act(async () => root.render(createElement(VaultView)));
    await settle();
  });
  afterEach(() => {
    unmountHost(host, root);
    fake.uninstall();
    vi.useRealTimers();
  });

  const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
  const seconds = (n: number) =>
    act(async () => void (await vi.advanceTimersByTimeAsync(n * 1000)));
  const click = async (el: Element | null) => {
    expect(el).not.toBeNull();
    await act(async () => (el as HTMLElement).click());
    await settle();
  };
  const counted = async (ticks: number) => {
    renders.tree = 0;
    renders.card = 0;
    for (let n = 0; n < ticks; n++) await seconds(1);
    return { ...renders };
  };

  it.each([
    ["the selected card", false],
    ["the filtered rows and the card", true],
  ])("a tick redraws only %s, and the codes keep time", async (_name, onlyTotp) => {
    if (onlyTotp) await click(host.querySelector("#vault-only-totp"));
    await click(host.querySelector('[data-item-id="otp"]'));
    expect(host.querySelector("#vault-card-totp")?.textContent).toContain("20 s");

    expect(await counted(10)).toEqual({ tree: 0, card: 0 });
    expect(host.querySelector("#vault-card-totp")?.textContent).toContain("10 s");
    expect(host.querySelector("#vault-card-totp .totp-ring.low")).toBeNull();
    const rowRing = host.querySelector('.vault-row[data-item-id="otp"] .totp-ring');
    expect(rowRing !== null).toBe(onlyTotp);

    await seconds(5);
    expect(host.querySelector("#vault-card-totp")?.textContent).toContain("5 s");
    expect(host.querySelector("#vault-card-totp .totp-ring.low")).not.toBeNull();
    if (onlyTotp)
      expect(host.querySelector('.vault-row[data-item-id="otp"] .totp-ring.low')).not.toBeNull();
  });

  it("a row scrolled out of view stops following the clock and catches up when back", async () => {
    await click(host.querySelector("#vault-only-totp"));
    const live = (id: string) =>
      host.querySelector(`.vault-row[data-item-id="${id}"] .totp-live`) as Element;
    const ring = (id: string) =>
      live(id).querySelector(".totp-ring .left")?.getAttribute("stroke-dasharray");
    expect(sight.watched.has(live("i1"))).toBe(true);
    act(() => sight.report(live("i1"), false));
    const before = { shown: ring("otp"), away: ring("i1") };
    await counted(3);
    expect(ring("otp")).not.toBe(before.shown);
    expect(ring("i1")).toBe(before.away);
    act(() => sight.report(live("i1"), true));
    expect(ring("i1")).toBe(ring("otp"));
  });
});
