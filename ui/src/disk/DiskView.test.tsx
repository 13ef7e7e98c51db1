import { act } from "react";
import { type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import { type FakeBridge, installFakeBridge } from "../ipc/fakeBridge";
import { DiskView } from "./DiskView";
import { useDiskStore } from "./diskStore";
import { mountHost, unmountHost } from "../testing/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the disk view's scan bar", () => {
  let fake: FakeBridge;
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    fake = installFakeBridge();
    fake.handle("disk_drives", () => []);
    useLanguageStore.getState().setPref("pt");
    useDiskStore.getState().close();
    ({ host, root } = mountHost());
  });
  afterEach(() => {
    unmountHost(host, root);
    useDiskStore.setState({ scanning: false });
    fake.uninstall();
  });

  const buttons = () =>
    [...host.querySelectorAll<HTMLButtonElement>(".disk-bar button")].map((b) => [
      b.id,
      b.disabled,
    ]);

  it("keeps every button in its place when a scan ends, so a late click on Parar stops nothing else", async () => {
    await act(async () => root.render(<DiskView />));
    act(() => useDiskStore.setState({ scanning: true }));
    const during = buttons();
    expect(during).toEqual([
      ["disk-analyse", true],
      ["disk-pick", true],
      ["disk-stop", false],
    ]);
    act(() => useDiskStore.setState({ scanning: false }));
    expect(buttons().map(([id]) => id)).toEqual(during.map(([id]) => id));
    const stop = host.querySelector<HTMLButtonElement>("#disk-stop") as HTMLButtonElement;
    expect(stop.disabled).toBe(true);
    act(() => stop.click());
    expect(fake.calls.some((c) => c.cmd === "shell:dialog_open")).toBe(false);
  });
});
