import { afterEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "./languageStore";
import { type Catalogue, translateUi, translateWith } from "./translate";

const catalogue: Catalogue = {
  "Versão {versao}": "Version {versao}",
  "{n} sessão(ões)": "{n} session(s)",
  Olá: "Hello",
};

describe("translateWith", () => {
  it.each([
    ["pt keeps the source text", "pt", "Olá", undefined, "Olá"],
    ["en takes the catalogue's text", "en", "Olá", undefined, "Hello"],
    ["en keeps a text the catalogue lacks", "en", "Sem tradução", undefined, "Sem tradução"],
    ["lookup is exact, no trimming", "en", "Olá ", undefined, "Olá "],
    [
      "the template is looked up, then filled",
      "en",
      "Versão {versao}",
      { versao: "0.16.0" },
      "Version 0.16.0",
    ],
    ["pt fills too", "pt", "{n} sessão(ões)", { n: 3 }, "3 sessão(ões)"],
    ["unknown names stay as written", "pt", "{a} e {b}", { a: "x" }, "x e {b}"],
    ["a name used twice is filled twice", "pt", "{a}-{a}", { a: 1 }, "1-1"],
    ["values render as text", "pt", "{a}/{b}/{c}", { a: 0, b: false, c: null }, "0/false/null"],
    ["undefined counts as absent", "pt", "{a}", { a: undefined }, "{a}"],
    [
      "names of letters, digits, underscores",
      "pt",
      "{nome_2}{versão}",
      { nome_2: "A", versão: "B" },
      "AB",
    ],
    ["other braces are kept", "pt", "{} {a b} {a-b} {{a}}", { a: "x" }, "{} {a b} {a-b} {x}"],
    ["a filled value is not filled again", "pt", "{a}", { a: "{b}", b: "no" }, "{b}"],
    ["no prototype members", "en", "constructor", { toString: "x" }, "constructor"],
    ["no values: placeholders stay", "en", "Versão {versao}", undefined, "Version {versao}"],
  ] as const)("%s", (_name, lang, text, values, expected) => {
    expect(translateWith(catalogue, lang, text, values)).toBe(expected);
  });

  it.each([
    ["en takes the entry of the context", "en", "disco", "File"],
    ["en without a context takes the plain entry", "en", undefined, "Archive"],
    ["en with a context the catalogue lacks takes the plain entry", "en", "outro", "Archive"],
    ["pt keeps the source text", "pt", "disco", "Arquivo"],
  ] as const)("a word of two meanings: %s", (_name, lang, context, expected) => {
    const words: Catalogue = { Arquivo: "Archive", "disco::Arquivo": "File" };
    expect(translateWith(words, lang, "Arquivo", undefined, context)).toBe(expected);
  });

  it("the disk view's file column and the boards' archive read apart in English", () => {
    useLanguageStore.getState().setPref("en");
    expect(translateUi("Arquivo", undefined, "disco")).toBe("File");
    expect(translateUi("Arquivo")).toBe("Archive");
    useLanguageStore.getState().setPref("auto");
  });

  it("ignores prototype names among the values", () => {
    expect(translateWith({}, "pt", "{toString}{hasOwnProperty}", {})).toBe(
      "{toString}{hasOwnProperty}",
    );
  });
});

describe("translateUi", () => {
  afterEach(() => useLanguageStore.getState().setPref("auto"));

  it("uses the shared catalogue and follows the interface language", () => {
    useLanguageStore.getState().setPref("en");
    expect(translateUi("O cofre está bloqueado")).toBe("The vault is locked");
    expect(translateUi("(código {codigo})", { codigo: 42 })).toBe("(code 42)");
    useLanguageStore.getState().setPref("pt");
    expect(translateUi("(código {codigo})", { codigo: 42 })).toBe("(código 42)");
  });
});
