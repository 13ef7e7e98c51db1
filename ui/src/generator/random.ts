// Uniform random integers from the web view's cryptographic source.
import { translateUi } from "../i18n/translate";

/** Fills the array with random 32-bit values; `crypto.getRandomValues` in the page. */
export type RandomSource = (values: Uint32Array) => void;

const kTwo32 = 2 ** 32;

export const cryptoSource: RandomSource = (values) => {
  crypto.getRandomValues(values);
};

let source: RandomSource = cryptoSource;

/** Replaces the source (tests); returns the function that puts the previous one back. */
export function setRandomSource(next: RandomSource): () => void {
  const previous = source;
  source = next;
  return () => {
    source = previous;
  };
}

/**
 * A uniform integer in 0..n-1. Values at or above the largest multiple of n below 2^32 are
 * drawn again, so no remainder is more likely than another.
 */
export function randomBelow(n: number): number {
  if (!Number.isInteger(n) || n <= 0 || n > kTwo32)
    throw new Error(translateUi("intervalo inválido"));
  const limit = kTwo32 - (kTwo32 % n);
  const one = new Uint32Array(1);
  for (;;) {
    source(one);
    const value = one[0] ?? 0;
    if (value < limit) return value % n;
  }
}
