export type Lang = "pt" | "en";
export type LangPref = Lang | "auto";

export const kLangKey = "pallwyn.lang";

/** A stored preference; anything but "pt" or "en" means automatic. */
export function parseLangPref(stored: string | null): LangPref {
  return stored === "pt" || stored === "en" ? stored : "auto";
}

/**
 * The effective language. Automatic is Portuguese when the browser gives no language
 * or its first preferred one starts with "pt" (any case), English otherwise.
 */
export function resolveLanguage(pref: LangPref, preferred: readonly string[]): Lang {
  if (pref !== "auto") return pref;
  const first = preferred[0];
  if (!first) return "pt";
  return first.toLowerCase().startsWith("pt") ? "pt" : "en";
}

/** The browser's preferred languages, most preferred first. */
export function browserLanguages(
  nav: Pick<Navigator, "languages" | "language"> | undefined = globalThis.navigator,
): string[] {
  if (!nav) return [];
  if (nav.languages && nav.languages.length > 0) return [...nav.languages];
  return nav.language ? [nav.language] : [];
}

export function documentLang(lang: Lang): string {
  return lang === "pt" ? "pt-BR" : "en";
}

/** Locale for dates and numbers. */
export function locale(lang: Lang): string {
  return lang === "pt" ? "pt-BR" : "en-US";
}
