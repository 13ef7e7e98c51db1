import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "../ipc/fakeBridge";
import { useLanguageStore } from "../i18n/languageStore";
import { shellAction } from "../shell/actions";
import { useTabStore } from "../tabs/tabStore";
import { registerConnections } from "./registerConnections";

describe("the shell's tool tabs", () => {
  const initial = useTabStore.getState();
  beforeEach(() => {
    installFakeBridge();
    useLanguageStore.getState().setPref("pt");
    useTabStore.setState(initial, true);
    registerConnections();
  });

  it.each([
    ["ping", "Ping 10.0.0.1"],
    ["mtr", "Rota 10.0.0.1"],
  ])("opens a %s tab for the host asked", (kind, title) => {
    shellAction<[string, string]>("openToolTab")?.(kind, "10.0.0.1");
    expect(useTabStore.getState().tabs).toMatchObject([{ kind, title, host: "10.0.0.1" }]);
  });

  it("opens nothing for a kind that is no host tool", () => {
    for (const kind of ["vault", "route", "toString"])
      shellAction<[string, string]>("openToolTab")?.(kind, "10.0.0.1");
    expect(useTabStore.getState().tabs).toEqual([]);
  });
});
