// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TextSetting, kTextSettingPauseMs } from "./controls";
import { unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("a text setting", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function mount(value: string) {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const commits: string[] = [];
    const render = (v: string) =>
      act(() => root.render(<TextSetting value={v} onCommit={(t) => commits.push(t)} />));
    render(value);
    const input = host.querySelector("input")!;
    const type = (text: string) =>
      act(() => {
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        set.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    const unmount = () => {
      unmountHost(host, root);
    };
    return { input, commits, type, render, unmount };
  }

  it("hands the text on once typing pauses, not at each key", () => {
    const f = mount("http://");
    for (const t of ["http://1", "http://12", "http://127"]) f.type(t);
    expect(f.commits).toEqual([]);
    act(() => vi.advanceTimersByTime(kTextSettingPauseMs));
    expect(f.commits).toEqual(["http://127"]);
    f.unmount();
  });

  it("hands the text on when the field is left or goes away, so nothing typed is lost", () => {
    const f = mount("");
    f.type("qwen");
    act(() => f.input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(f.commits).toEqual(["qwen"]);
    f.type("qwen2.5");
    f.unmount(); // the dialog closed right after the last key
    expect(f.commits).toEqual(["qwen", "qwen2.5"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("follows the setting when it changes from outside", () => {
    const f = mount("a");
    f.render("https://api.example.test/v1");
    expect(f.input.value).toBe("https://api.example.test/v1");
    f.input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    expect(f.commits).toEqual([]);
    f.unmount();
  });
});
