import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { ProjectDialog } from "../tree/ProjectDialog";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { DialogFrame } from "./DialogFrame";
import { mountHost, unmountHost, reloadWorkspace } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  useLanguageStore.getState().setPref("pt");
  ({ host, root } = mountHost());
});
afterEach(() => {
  unmountHost(host, root);
});

const press = (el: Element, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent("keydown", {
    key: "Enter",
    bubbles: true,
    cancelable: true,
    ...init,
  });
  act(() => void el.dispatchEvent(event));
  return event;
};

describe("Enter in a dialog", () => {
  const render = (canSubmit: boolean) => {
    const submit = vi.fn();
    act(() =>
      root.render(
        <DialogFrame title="t" onClose={() => undefined} onSubmit={submit} canSubmit={canSubmit}>
          <input id="text" />
          <input id="secret" type="password" />
          <input id="number" type="number" />
          <input id="check" type="checkbox" />
          <input id="readonly" readOnly />
          <textarea id="area" />
          <select id="list" />
          <button id="button" type="button">
            b
          </button>
          <input id="own" onKeyDown={(e) => e.key === "Enter" && e.preventDefault()} />
        </DialogFrame>,
      ),
    );
    return submit;
  };

  it.each([
    ["#text", {}, true],
    ["#secret", {}, true],
    ["#number", {}, true],
    ["#text", { shiftKey: true }, false],
    ["#text", { ctrlKey: true }, false],
    ["#text", { isComposing: true }, false],
    ["#text", { key: "a" }, false],
    ["#check", {}, false],
    ["#readonly", {}, false],
    ["#area", {}, false],
    ["#list", {}, false],
    ["#button", {}, false],
    ["#own", {}, false],
  ] as const)("%s %j submits: %s", (sel, init, submits) => {
    const submit = render(true);
    const event = press(host.querySelector(sel)!, init);
    expect(submit).toHaveBeenCalledTimes(submits ? 1 : 0);
    if (submits) expect(event.defaultPrevented).toBe(true);
  });

  it("does nothing while the primary action is disabled", () => {
    const submit = render(false);
    press(host.querySelector("#text")!);
    expect(submit).not.toHaveBeenCalled();
  });
});

describe("Enter in the project dialog", () => {
  let fake: FakeBridge;
  beforeEach(async () => {
    fake = installFakeBridge();
    fake.handle("workspace_load", () => ({ version: 1, projects: [], settings: {} }));
    fake.handle("workspace_save", () => null);
    await reloadWorkspace();
  });
  afterEach(() => fake.uninstall());

  it("creates the project once a name was typed, and not before", () => {
    const close = vi.fn();
    act(() => root.render(<ProjectDialog props={{}} active close={close} />));
    const name = host.querySelector<HTMLInputElement>("#project-name")!;
    press(name); // nothing changed yet: "Salvar" is disabled
    expect(close).not.toHaveBeenCalled();
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "Lab");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    press(name);
    expect(close).toHaveBeenCalledOnce();
    expect(useWorkspaceStore.getState().workspace?.projects.map((p) => p.name)).toEqual(["Lab"]);
  });
});
