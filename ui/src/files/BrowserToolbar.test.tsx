import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import type * as A from "./actions";
import { BrowserToolbar } from "./BrowserToolbar";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the file browser's path field", () => {
  let host: HTMLDivElement;
  let root: Root;
  const scrolled = new Map<Element, number>();

  beforeEach(() => {
    useLanguageStore.getState().setPref("pt");
    // jsdom lays nothing out: a field's text is 900 pixels wide, and where it is scrolled to
    // is remembered.
    Object.defineProperty(HTMLInputElement.prototype, "scrollWidth", {
      configurable: true,
      get: () => 900,
    });
    Object.defineProperty(HTMLInputElement.prototype, "scrollLeft", {
      configurable: true,
      get(this: Element) {
        return scrolled.get(this) ?? 0;
      },
      set(this: Element, v: number) {
        scrolled.set(this, v);
      },
    });
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    Reflect.deleteProperty(HTMLInputElement.prototype, "scrollWidth");
    Reflect.deleteProperty(HTMLInputElement.prototype, "scrollLeft");
  });

  const draw = (path: string) =>
    act(() =>
      root.render(
        <BrowserToolbar
          ctx={{ sessionId: "s" } as A.BrowserContext}
          path={path}
          selected={[]}
          onFolderMenu={() => undefined}
        />,
      ),
    );

  it("shows the end of a long path, and leaves the field alone while it is edited", () => {
    const long = `/srv/${"projetos/".repeat(12)}relatorios`;
    draw(long);
    const field = host.querySelector<HTMLInputElement>("input[aria-label='Caminho']")!;
    expect(field.value).toBe(long);
    expect(field.scrollLeft).toBe(900);
    expect(field.title).toBe(long);
    field.scrollLeft = 0;
    act(() => field.focus());
    draw(`${long}/2026`);
    expect(field.scrollLeft).toBe(0);
    act(() => field.blur());
    expect(field.scrollLeft).toBe(900);
  });
});
