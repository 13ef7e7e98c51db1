// Numbers, times and dates as the interface's language writes them ("1.234,5" in Portuguese,
// "1,234.5" in English), never as the system's locale does.
import { type Lang, locale } from "./language";
import { currentLang } from "./translate";

const formats = new Map<string, Intl.NumberFormat>();

/** The number format of `lang` (default: the interface's) with `options`, kept for reuse. */
export function numberFormat(options?: Intl.NumberFormatOptions, lang: Lang = currentLang()) {
  const key = `${lang}|${JSON.stringify(options ?? {})}`;
  let f = formats.get(key);
  if (!f) {
    f = new Intl.NumberFormat(locale(lang), options);
    formats.set(key, f);
  }
  return f;
}

/** A count or measure with the language's digit grouping and decimal sign. */
export const formatNumber = (n: number, options?: Intl.NumberFormatOptions, lang?: Lang) =>
  numberFormat(options, lang).format(n);

/** A time in milliseconds: "12 ms", "1.234 ms"; under one millisecond "<1 ms". */
export function formatMs(ms: number, lang?: Lang): string {
  if (ms < 1) return "<1 ms";
  return `${formatNumber(Math.round(ms), { maximumFractionDigits: 0 }, lang)} ms`;
}

/** Below this a run reads "in less than 0.1 s": one decimal would round it to nothing. */
export const kShortRunMs = 100;

/** Milliseconds as seconds with at most one decimal: "0,1", "12,5". */
export const formatSeconds = (ms: number, lang?: Lang) =>
  formatNumber(ms / 1000, { maximumFractionDigits: 1 }, lang);

const dateFormats = new Map<string, Intl.DateTimeFormat>();

/** A date and time of the day in the interface's language. The format is kept for reuse: a
 *  long listing writes one date per row. */
export function formatDateTime(
  when: Date | number,
  options?: Intl.DateTimeFormatOptions,
  lang: Lang = currentLang(),
): string {
  const key = `${lang}|${JSON.stringify(options ?? {})}`;
  let f = dateFormats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale(lang), options);
    dateFormats.set(key, f);
  }
  return f.format(when);
}
