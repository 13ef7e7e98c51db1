import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useLanguageStore } from "../i18n/languageStore";
import {
  classesInUse,
  estimateEntropyBits,
  generatePassword,
  kAmbiguous,
  kClasses,
  strengthText,
} from "./generate";
import { type RandomSource, randomBelow, setRandomSource } from "./random";
import {
  type PasswordGenSettings,
  kDefaultPasswordGen,
  kPasswordGenKey,
  readPasswordGen,
} from "./settings";
import { kWords } from "./words";

/** A source that hands out the given 32-bit values in turn, then repeats the last. */
function scripted(values: number[]): { source: RandomSource; drawn: () => number } {
  let at = 0;
  return {
    source: (out) => {
      for (let i = 0; i < out.length; i++) out[i] = values[Math.min(at++, values.length - 1)] ?? 0;
    },
    drawn: () => at,
  };
}

/** A small deterministic generator (xorshift32) standing in for the page's source. */
function xorshift(seed: number): RandomSource {
  let x = seed >>> 0 || 1;
  return (out) => {
    for (let i = 0; i < out.length; i++) {
      x ^= x << 13;
      x >>>= 0;
      x ^= x >>> 17;
      x ^= x << 5;
      x >>>= 0;
      out[i] = x;
    }
  };
}

const settings = (over: Partial<PasswordGenSettings> = {}): PasswordGenSettings => ({
  ...kDefaultPasswordGen,
  ...over,
});

beforeEach(() => useLanguageStore.getState().setPref("pt"));

describe("randomBelow", () => {
  let restore: () => void = () => undefined;
  afterEach(() => restore());

  it("refuses ranges it cannot draw from", () => {
    for (const n of [0, -1, 2 ** 32 + 1, 1.5, Number.NaN]) {
      expect(() => randomBelow(n), String(n)).toThrow("intervalo inválido");
    }
    restore = setRandomSource(scripted([0xffffffff]).source);
    expect(randomBelow(2 ** 32)).toBe(0xffffffff);
    expect(randomBelow(1)).toBe(0);
  });

  it("draws again above the last full multiple instead of favouring small values", () => {
    // n = 3: 2^32 mod 3 = 1, so the limit is 2^32 - 1 and only 0xffffffff is refused.
    const s = scripted([0xffffffff, 0xffffffff, 7]);
    restore = setRandomSource(s.source);
    expect(randomBelow(3)).toBe(7 % 3);
    expect(s.drawn()).toBe(3);

    // n = 10: limit = 2^32 - 6; the six values at the top are refused.
    const t = scripted([2 ** 32 - 6, 2 ** 32 - 1, 2 ** 32 - 7]);
    restore = setRandomSource(t.source);
    expect(randomBelow(10)).toBe((2 ** 32 - 7) % 10);
    expect(t.drawn()).toBe(3);
  });

  it("gives every value of the range about equally often", () => {
    restore = setRandomSource(xorshift(12345));
    for (const n of [7, 80, 560]) {
      const counts = new Array<number>(n).fill(0);
      const draws = n * 200;
      let outside = 0;
      for (let i = 0; i < draws; i++) {
        const v = randomBelow(n);
        if (v >= 0 && v < n && Number.isInteger(v)) counts[v]!++;
        else outside++;
      }
      expect(outside).toBe(0);
      // Chi-square against the uniform expectation; far below the 0.1 % tail for n-1 df.
      const expected = draws / n;
      const chi = counts.reduce((sum, c) => sum + (c - expected) ** 2 / expected, 0);
      const df = n - 1;
      expect(chi, `n=${n}`).toBeLessThan(df + 4 * Math.sqrt(2 * df));
    }
  });
});

describe("generatePassword", () => {
  let restore: () => void = () => undefined;
  beforeEach(() => {
    restore = setRandomSource(xorshift(99));
  });
  afterEach(() => restore());

  it("uses lower-case letters alone when every class is off", () => {
    const none = settings({ upper: false, lower: false, digits: false, symbols: false });
    expect(classesInUse(none)).toEqual([kClasses.lower]);
    for (let i = 0; i < 20; i++) expect(generatePassword(none)).toMatch(/^[a-z]{20}$/);
  });

  it("bounds the length and keeps one character of every chosen class", () => {
    expect(generatePassword(settings({ length: 2 }))).toHaveLength(4);
    expect(generatePassword(settings({ length: 500 }))).toHaveLength(128);
    expect(generatePassword(settings({ length: Number.NaN }))).toHaveLength(4);
    expect(generatePassword(settings({ length: 10.5 }))).toHaveLength(11);
    expect(generatePassword(settings({ length: 100 }))).toHaveLength(100);
    for (let i = 0; i < 50; i++) {
      const p = generatePassword(settings({ length: 4 }));
      for (const chars of Object.values(kClasses)) {
        expect(
          [...p].filter((c) => chars.includes(c)),
          p,
        ).toHaveLength(1);
      }
    }
  });

  it("shuffles the first characters so a class has no fixed position", () => {
    const firsts = new Set<string>();
    for (let i = 0; i < 200; i++) {
      const p = generatePassword(settings({ length: 4 }));
      firsts.add(Object.entries(kClasses).find(([, chars]) => chars.includes(p[0]!))![0]);
    }
    expect(firsts.size).toBe(4);
  });

  it("leaves out look-alike characters when asked", () => {
    const clean = settings({ avoidAmbiguous: true, length: 128 });
    for (const chars of classesInUse(clean)) {
      for (const c of kAmbiguous) expect(chars.includes(c)).toBe(false);
    }
    for (let i = 0; i < 50; i++) expect(generatePassword(clean)).not.toMatch(/[l1IO0o|]/);
    const onlyLower = settings({
      avoidAmbiguous: true,
      upper: false,
      digits: false,
      symbols: false,
    });
    expect(classesInUse(onlyLower)).toEqual(["abcdefghijkmnpqrstuvwxyz"]);
  });

  it("builds pass phrases from the word list", () => {
    const plain = settings({ mode: "words", words: 3, addNumber: false, separator: "" });
    for (let i = 0; i < 20; i++) {
      const p = generatePassword(plain);
      expect(p).toMatch(/^[a-z]+$/);
      expect(p.length).toBeGreaterThanOrEqual(9);
    }
    const phrase = settings({ mode: "words", words: 5, capitalize: true, separator: "." });
    for (let i = 0; i < 20; i++) {
      const parts = generatePassword(phrase).split(".");
      expect(parts).toHaveLength(6);
      expect(parts[0]![0]).toMatch(/[A-Z]/);
      expect(kWords).toContain(parts[0]!.toLowerCase());
      for (const w of parts.slice(1, 5)) expect(kWords).toContain(w);
      expect(Number(parts[5])).toBeGreaterThanOrEqual(0);
      expect(Number(parts[5])).toBeLessThan(100);
    }
    expect(generatePassword(settings({ mode: "words", words: 40 })).split("-")).toHaveLength(13);
  });
});

describe("word list", () => {
  it("holds 560 distinct unaccented lower-case words of 3 to 8 letters", () => {
    expect(kWords).toHaveLength(560);
    expect(new Set(kWords).size).toBe(560);
    for (const w of kWords) expect(w).toMatch(/^[a-z]{3,8}$/);
    expect([kWords[0], kWords[559]]).toEqual(["abelha", "zangao"]);
  });
});

describe("entropy and strength", () => {
  beforeEach(() => useLanguageStore.getState().setPref("pt"));

  it.each([
    ["the defaults", {}, 126.4, "Muito forte · 126 bits"],
    ["6 words and a number", { mode: "words" }, 61.4, "Boa · 61 bits"],
    ["6 words", { mode: "words", addNumber: false }, 54.8, "Fraca · 55 bits"],
    [
      "4 digits",
      { length: 4, upper: false, lower: false, symbols: false },
      13.3,
      "Muito fraca · 13 bits",
    ],
    ["16 letters and digits", { length: 16, symbols: false }, 95.3, "Forte · 95 bits"],
    ["a length beyond the slider", { length: 100 }, 632.2, "Muito forte · 632 bits"],
  ] as const)("%s", (_name, over, bits, text) => {
    const estimated = estimateEntropyBits(settings(over as Partial<PasswordGenSettings>));
    expect(estimated).toBeCloseTo(bits, 1);
    expect(strengthText(estimated)).toBe(text);
  });

  it("puts the bounds in the level above", () => {
    expect(strengthText(40).startsWith("Fraca")).toBe(true);
    expect(strengthText(39.99).startsWith("Muito fraca")).toBe(true);
    expect(strengthText(100).startsWith("Muito forte")).toBe(true);
  });

  it("reads the labels in English when the interface is English", () => {
    useLanguageStore.getState().setPref("en");
    expect(strengthText(61.4)).toBe("Good · 61 bits");
    useLanguageStore.getState().setPref("pt");
  });
});

describe("stored settings", () => {
  afterEach(() => localStorage.removeItem(kPasswordGenKey));

  it("merges the stored object over the defaults and ignores what cannot be read", () => {
    expect(readPasswordGen()).toEqual(kDefaultPasswordGen);
    localStorage.setItem(kPasswordGenKey, JSON.stringify({ mode: "words", words: 4 }));
    expect(readPasswordGen()).toEqual({ ...kDefaultPasswordGen, mode: "words", words: 4 });
    for (const bad of ["{", "null", "[1]", "7"]) {
      localStorage.setItem(kPasswordGenKey, bad);
      expect(readPasswordGen(), bad).toEqual(kDefaultPasswordGen);
    }
  });
});
