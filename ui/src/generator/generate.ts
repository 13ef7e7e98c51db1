// Passwords and pass phrases, their estimated entropy and strength level.
import { translateUi } from "../i18n/translate";
import { randomBelow } from "./random";
import { type PasswordGenSettings, bounded, kLengthBounds, kWordBounds } from "./settings";
import { kWords } from "./words";

export const kClasses = {
  upper: "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
  lower: "abcdefghijklmnopqrstuvwxyz",
  digits: "0123456789",
  symbols: "!@#$%&*-_=+?.:;,~^",
} as const;

/** Characters easily mistaken for one another. */
export const kAmbiguous = "l1IO0o|";

const kClassOrder = ["upper", "lower", "digits", "symbols"] as const;

function withoutAmbiguous(chars: string): string {
  return [...chars].filter((c) => !kAmbiguous.includes(c)).join("");
}

/** The character classes in use, in class order; lower case alone when none is chosen. */
export function classesInUse(s: PasswordGenSettings): string[] {
  const clean = (chars: string) => (s.avoidAmbiguous ? withoutAmbiguous(chars) : chars);
  const used = kClassOrder
    .filter((name) => s[name] === true)
    .map((name) => clean(kClasses[name]))
    .filter((chars) => chars.length > 0);
  return used.length > 0 ? used : [clean(kClasses.lower)];
}

function charsLength(s: PasswordGenSettings, classes: string[]): number {
  return Math.max(bounded(s.length, kLengthBounds), classes.length);
}

function pick(chars: string): string {
  return chars[randomBelow(chars.length)] ?? "";
}

export function generatePassword(s: PasswordGenSettings): string {
  if (s.mode === "words") {
    const parts: string[] = [];
    const count = bounded(s.words, kWordBounds);
    for (let i = 0; i < count; i++) parts.push(kWords[randomBelow(kWords.length)] ?? "");
    if (s.capitalize && parts[0]) parts[0] = parts[0].charAt(0).toUpperCase() + parts[0].slice(1);
    if (s.addNumber) parts.push(String(randomBelow(100)));
    return parts.join(typeof s.separator === "string" ? s.separator : "");
  }
  const classes = classesInUse(s);
  const n = charsLength(s, classes);
  const pool = classes.join("");
  // One of every class first, so each chosen class is present, then shuffle them in.
  const out = classes.map(pick);
  while (out.length < n) out.push(pick(pool));
  for (let i = n - 1; i >= 1; i--) {
    const j = randomBelow(i + 1);
    [out[i], out[j]] = [out[j] ?? "", out[i] ?? ""];
  }
  return out.join("");
}

export function estimateEntropyBits(s: PasswordGenSettings): number {
  if (s.mode === "words") {
    const bits = bounded(s.words, kWordBounds) * Math.log2(kWords.length);
    return s.addNumber ? bits + Math.log2(100) : bits;
  }
  const classes = classesInUse(s);
  return charsLength(s, classes) * Math.log2(classes.join("").length);
}

export type StrengthLevel = 0 | 1 | 2 | 3 | 4;

/** The first level whose bound the bits stay below. */
export function strengthLevel(bits: number): StrengthLevel {
  if (bits < 40) return 0;
  if (bits < 60) return 1;
  if (bits < 80) return 2;
  if (bits < 100) return 3;
  return 4;
}

export function strengthLabel(level: StrengthLevel): string {
  switch (level) {
    case 0:
      return translateUi("Muito fraca");
    case 1:
      return translateUi("Fraca");
    case 2:
      return translateUi("Boa");
    case 3:
      return translateUi("Forte");
    default:
      return translateUi("Muito forte");
  }
}

/** The text under the strength bar: the label, " · " and the rounded bits. */
export function strengthText(bits: number): string {
  return `${strengthLabel(strengthLevel(bits))} · ${translateUi("{n} bits", { n: Math.round(bits) })}`;
}
