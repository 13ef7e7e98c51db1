import { create } from "zustand";
import {
  browserLanguages,
  documentLang,
  kLangKey,
  type Lang,
  type LangPref,
  parseLangPref,
  resolveLanguage,
} from "./language";
import { readStored, writeStored } from "../lib/storage";

export interface LanguageState {
  /** What the user chose. */
  pref: LangPref;
  /** What the interface shows. */
  lang: Lang;
  /** Re-reads the stored preference and the browser's languages. */
  load(): void;
  setPref(pref: LangPref): void;
}

function effective(pref: LangPref): Lang {
  return resolveLanguage(pref, browserLanguages());
}

function applyToDocument(lang: Lang) {
  if (typeof document !== "undefined") document.documentElement.lang = documentLang(lang);
}

export const useLanguageStore = create<LanguageState>()((set) => {
  const pref = parseLangPref(readStored(kLangKey));
  return {
    pref,
    lang: effective(pref),
    load() {
      const stored = parseLangPref(readStored(kLangKey));
      const lang = effective(stored);
      applyToDocument(lang);
      set({ pref: stored, lang });
    },
    setPref(next) {
      writeStored(kLangKey, next === "auto" ? null : next);
      const lang = effective(next);
      applyToDocument(lang);
      set({ pref: next, lang });
    },
  };
});
