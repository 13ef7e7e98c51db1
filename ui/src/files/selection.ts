// Selection in the listing: clicks with Ctrl or Shift, the arrow keys, and selecting by
// typing the start of a name.

export interface Selection {
  selected: string[];
  /** The entry the last plain or Ctrl click (or key move) was on: Shift ranges start here. */
  anchor: string | null;
}

export const kNoSelection: Selection = { selected: [], anchor: null };

/** A click on `path` among the shown `order`. */
export function clickSelect(
  sel: Selection,
  order: readonly string[],
  path: string,
  mods: { toggle?: boolean; range?: boolean },
): Selection {
  if (mods.range && sel.anchor !== null && order.includes(sel.anchor)) {
    const a = order.indexOf(sel.anchor);
    const b = order.indexOf(path);
    const [from, to] = a <= b ? [a, b] : [b, a];
    return { selected: order.slice(from, to + 1), anchor: sel.anchor };
  }
  if (mods.toggle) {
    const has = sel.selected.includes(path);
    return {
      selected: has ? sel.selected.filter((p) => p !== path) : [...sel.selected, path],
      anchor: path,
    };
  }
  return { selected: [path], anchor: path };
}

export type MoveKey = "ArrowUp" | "ArrowDown" | "Home" | "End" | "PageUp" | "PageDown";

/** The single entry a key moves the selection to (from the anchor, or nothing yet); a page
 *  is `page` rows. */
export function moveSelect(
  sel: Selection,
  order: readonly string[],
  key: MoveKey,
  page = 1,
): Selection {
  if (order.length === 0) return sel;
  const at = sel.anchor !== null ? order.indexOf(sel.anchor) : -1;
  const last = order.length - 1;
  const step = key === "PageUp" || key === "PageDown" ? Math.max(1, page) : 1;
  let next: number;
  switch (key) {
    case "Home":
      next = 0;
      break;
    case "End":
      next = last;
      break;
    case "ArrowUp":
    case "PageUp":
      next = at < 0 ? last : Math.max(0, at - step);
      break;
    default:
      next = at < 0 ? 0 : Math.min(last, at + step);
  }
  const path = order[next] as string;
  return { selected: [path], anchor: path };
}

export const kTypeAheadMs = 1000;

export interface TypeAhead {
  text: string;
  at: number;
}

/** The search text after a key typed at time `now` (ms). */
export function typeAheadText(prev: TypeAhead | null, key: string, now: number): TypeAhead {
  const goesOn = prev !== null && now - prev.at <= kTypeAheadMs;
  return { text: (goesOn ? prev.text : "") + key, at: now };
}

/**
 * The entry the search text picks, by index in `names`, or -1. A text of one repeated
 * character steps to the next entry after the current one starting with it; any other text
 * takes the first entry from the current one starting with the text; case ignored, wrapping.
 */
export function typeAheadPick(names: readonly string[], current: number, text: string): number {
  if (!text || names.length === 0) return -1;
  const lower = text.toLowerCase();
  const repeated = [...lower].every((c) => c === lower[0]);
  const prefix = repeated ? (lower[0] as string) : lower;
  const start = repeated ? current + 1 : Math.max(current, 0);
  for (let k = 0; k < names.length; k++) {
    const i = (((start + k) % names.length) + names.length) % names.length;
    if ((names[i] as string).toLowerCase().startsWith(prefix)) return i;
  }
  return -1;
}
