import catalogueJson from "../../../i18n/catalogue.json";
import { useLanguageStore } from "./languageStore";
import type { Lang } from "./language";

/** Portuguese text → English text; the same file the back end embeds. */
export type Catalogue = Readonly<Record<string, string>>;
export type UiValues = Readonly<Record<string, unknown>>;

const kCatalogue = catalogueJson as Catalogue;

/** The language the page speaks now. */
export const currentLang = (): Lang => useLanguageStore.getState().lang;

// "{name}": letters, digits and underscores.
const kNamedPlaceholder = /\{([\p{L}\p{Nd}_]+)\}/gu;

/** `translateUi` with the catalogue and the language given. */
export function translateWith(
  catalogue: Catalogue,
  lang: Lang,
  text: string,
  values?: UiValues,
  context?: string,
): string {
  let out = text;
  if (lang === "en") {
    // One Portuguese word can stand for two English ones: "Arquivo" is a file and an archive.
    const key =
      context !== undefined && Object.hasOwn(catalogue, `${context}::${text}`)
        ? `${context}::${text}`
        : text;
    const english = Object.hasOwn(catalogue, key) ? catalogue[key] : undefined;
    if (typeof english === "string") out = english;
  }
  if (!values) return out;
  return out.replace(kNamedPlaceholder, (whole, name: string) =>
    Object.hasOwn(values, name) && values[name] !== undefined ? String(values[name]) : whole,
  );
}

/**
 * Every text the interface shows: a Portuguese literal, English when the interface is
 * English and the catalogue has it, then "{name}" placeholders filled from `values`. A
 * `context` picks the entry "{context}::{text}" first, where the same text means two things.
 */
export function translateUi(text: string, values?: UiValues, context?: string): string {
  return translateWith(kCatalogue, useLanguageStore.getState().lang, text, values, context);
}
