import { afterEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import { alsoWorksLine } from "./welcomeKinds";

describe("the start screen's list of what works", () => {
  afterEach(() => useLanguageStore.getState().setPref("pt"));

  it.each([
    [
      ["vnc", "db", "terminal"],
      "pt",
      "Também: VNC, bancos de dados (SQL e MongoDB), telnet, portas seriais e terminais locais.",
    ],
    [["vnc"], "pt", "Também: VNC."],
    [["db"], "en", "Also: databases (SQL and MongoDB)."],
    [[], "pt", null],
  ] as const)("with tabs for %j in %s", (kinds, lang, line) => {
    useLanguageStore.getState().setPref(lang);
    expect(alsoWorksLine((k) => (kinds as readonly string[]).includes(k))).toBe(line);
  });
});
