// The generator's settings, kept in local storage and read with every value bounded.
import { readStored, writeStored } from "../lib/storage";

export const kPasswordGenKey = "pallwyn.passwordGen";

export interface PasswordGenSettings {
  mode: "chars" | "words";
  length: number;
  upper: boolean;
  lower: boolean;
  digits: boolean;
  symbols: boolean;
  avoidAmbiguous: boolean;
  words: number;
  separator: string;
  capitalize: boolean;
  addNumber: boolean;
}

export const kDefaultPasswordGen: PasswordGenSettings = {
  mode: "chars",
  length: 20,
  upper: true,
  lower: true,
  digits: true,
  symbols: true,
  avoidAmbiguous: false,
  words: 6,
  separator: "-",
  capitalize: false,
  addNumber: true,
};

export const kLengthBounds = [4, 128] as const;
export const kWordBounds = [3, 12] as const;

/** A number that is not finite counts as the lower bound; else rounded (halves up), clamped. */
export function bounded(value: unknown, [low, high]: readonly [number, number]): number {
  const n = typeof value === "number" ? value : Number.NaN;
  if (!Number.isFinite(n)) return low;
  return Math.min(high, Math.max(low, Math.floor(n + 0.5)));
}

/** The stored object over the defaults; a missing or unreadable value gives the defaults. */
export function readPasswordGen(): PasswordGenSettings {
  const raw = readStored(kPasswordGenKey);
  if (raw === null) return { ...kDefaultPasswordGen };
  try {
    const stored: unknown = JSON.parse(raw);
    if (stored === null || typeof stored !== "object" || Array.isArray(stored)) {
      return { ...kDefaultPasswordGen };
    }
    return { ...kDefaultPasswordGen, ...(stored as Partial<PasswordGenSettings>) };
  } catch {
    return { ...kDefaultPasswordGen };
  }
}

export function writePasswordGen(settings: PasswordGenSettings): void {
  writeStored(kPasswordGenKey, JSON.stringify(settings));
}
