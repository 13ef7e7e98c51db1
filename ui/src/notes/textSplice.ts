// What changed between two texts as one splice, found without walking a long text when a hint
// says where the change is, and copies of small pieces that do not keep their source alive.

export interface Splice {
  /** Where the change starts (the same in both texts). */
  at: number;
  /** Characters of the old text replaced, from `at`. */
  removed: number;
  /** Characters of the new text put there, from `at`. */
  inserted: number;
}

// The engines keep a slice of a long string as a view into it: a few characters kept from
// each of hundreds of texts would hold every one of those texts.
const kCopyChunk = 8192;

/** The same characters in a string of their own. */
export function ownCopy(s: string): string {
  const n = s.length;
  if (n < 2) return s;
  const codes = new Uint16Array(n);
  for (let i = 0; i < n; i++) codes[i] = s.charCodeAt(i);
  let out = "";
  for (let i = 0; i < n; i += kCopyChunk) {
    out += String.fromCharCode.apply(
      null,
      codes.subarray(i, Math.min(n, i + kCopyChunk)) as unknown as number[],
    );
  }
  return out;
}

// Whether a and b agree on [0, n): the engine's own comparison, not a loop here.
const samePrefix = (a: string, b: string, n: number) => n === 0 || a.slice(0, n) === b.slice(0, n);
const sameSuffix = (a: string, b: string, n: number) =>
  n === 0 || a.slice(a.length - n) === b.slice(b.length - n);

// The largest n ≤ limit for which same(n) holds, same(0) holding: a binary search of native
// comparisons when the hint was wrong.
function largest(limit: number, same: (n: number) => boolean): number {
  let lo = 0;
  let hi = limit;
  while (lo < hi) {
    const mid = (lo + hi + 1) >>> 1;
    if (same(mid)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/**
 * The splice that turns `a` into `b`. `caret` (where the caret stands in `b` after a typed
 * change) lets it check the likely answer instead of searching for it.
 */
export function spliceBetween(a: string, b: string, caret?: number): Splice {
  if (a === b) return { at: 0, removed: 0, inserted: 0 };
  const max = Math.min(a.length, b.length);
  const grow = b.length - a.length;
  let at: number;
  const guess = caret === undefined ? -1 : Math.min(max, Math.max(0, caret - Math.max(0, grow)));
  if (guess >= 0 && samePrefix(a, b, guess)) at = guess;
  else at = largest(guess >= 0 ? guess : max, (n) => samePrefix(a, b, n));
  while (at < max && a.charCodeAt(at) === b.charCodeAt(at)) at++;

  const room = max - at;
  let tail: number;
  const tailGuess = caret === undefined ? -1 : Math.min(room, Math.max(0, b.length - caret));
  if (tailGuess >= 0 && sameSuffix(a, b, tailGuess)) tail = tailGuess;
  else tail = largest(tailGuess >= 0 ? tailGuess : room, (n) => sameSuffix(a, b, n));
  while (tail < room && a.charCodeAt(a.length - 1 - tail) === b.charCodeAt(b.length - 1 - tail))
    tail++;
  return { at, removed: a.length - at - tail, inserted: b.length - at - tail };
}
