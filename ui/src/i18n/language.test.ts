import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLanguageStore } from "./languageStore";
import { browserLanguages, kLangKey, parseLangPref, resolveLanguage } from "./language";

describe("resolveLanguage", () => {
  it.each([
    ["auto", ["pt-PT", "en"], "pt"],
    ["auto", ["PT-br"], "pt"],
    ["auto", ["pt"], "pt"],
    ["auto", ["es-ES", "pt-BR"], "en"],
    ["auto", ["en-US"], "en"],
    ["auto", [], "pt"],
    ["auto", [""], "pt"],
    ["en", ["pt-BR"], "en"],
    ["pt", ["en-US"], "pt"],
  ] as const)("%s with %j gives %s", (pref, languages, expected) => {
    expect(resolveLanguage(pref, languages)).toBe(expected);
  });

  it.each([
    ["pt", "pt"],
    ["en", "en"],
    [null, "auto"],
    ["EN", "auto"],
    ["en-US", "auto"],
    ["auto", "auto"],
    ["", "auto"],
  ] as const)("stored %j is the preference %s", (stored, expected) => {
    expect(parseLangPref(stored)).toBe(expected);
  });

  it("falls back to navigator.language when the list is empty", () => {
    expect(browserLanguages({ languages: [], language: "pt-BR" })).toEqual(["pt-BR"]);
    expect(browserLanguages({ languages: [], language: "" })).toEqual([]);
  });
});

describe("languageStore", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(navigator, "languages", "get").mockReturnValue(["es-ES"]);
  });
  afterEach(() => localStorage.clear());

  it("keeps the preference in local storage and the page's language attribute in step", () => {
    const store = useLanguageStore.getState();
    store.setPref("pt");
    expect([localStorage.getItem(kLangKey), document.documentElement.lang]).toEqual([
      "pt",
      "pt-BR",
    ]);
    store.setPref("auto"); // Spanish browser → English
    expect([localStorage.getItem(kLangKey), document.documentElement.lang]).toEqual([null, "en"]);
    expect(useLanguageStore.getState()).toMatchObject({ pref: "auto", lang: "en" });
  });

  it("reads what a previous page stored", () => {
    localStorage.setItem(kLangKey, "pt");
    useLanguageStore.getState().load();
    expect(useLanguageStore.getState()).toMatchObject({ pref: "pt", lang: "pt" });
    localStorage.setItem(kLangKey, "fr");
    useLanguageStore.getState().load();
    expect(useLanguageStore.getState()).toMatchObject({ pref: "auto", lang: "en" });
  });

  it("treats storage that refuses access as empty", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    vi.spyOn(navigator, "languages", "get").mockReturnValue(["pt-BR"]);
    useLanguageStore.getState().load();
    expect(useLanguageStore.getState().lang).toBe("pt");
    expect(() => useLanguageStore.getState().setPref("en")).not.toThrow();
    expect(useLanguageStore.getState().lang).toBe("en");
  });
});
