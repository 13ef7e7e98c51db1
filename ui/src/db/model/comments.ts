// The editor's comment toggle over the lines a selection touches.

export interface TextEdit {
  text: string;
  start: number;
  end: number;
}

const indentOf = (line: string) => /^[ \t]*/.exec(line)?.[0] ?? "";
const isBlank = (line: string) => line.trim() === "";

/**
 * Comments out (or, when every non-blank line already starts with the marker, uncomments)
 * the lines from the one holding `start` to the one holding `end`; a selection ending just
 * after a line feed leaves the next line alone. A selection afterwards covers the changed
 * lines; a bare cursor stays where it was in its line's text.
 */
export function toggleLineComments(
  text: string,
  start: number,
  end: number,
  marker: string,
): TextEdit {
  const lo = Math.max(0, Math.min(start, end, text.length));
  let hi = Math.min(text.length, Math.max(start, end));
  if (hi > lo && text[hi - 1] === "\n") hi -= 1;
  const first = text.lastIndexOf("\n", lo - 1) + 1;
  const lineEnd = text.indexOf("\n", hi);
  const last = lineEnd === -1 ? text.length : lineEnd;
  const lines = text.slice(first, last).split("\n");
  const filled = lines.filter((l) => !isBlank(l));
  if (filled.length === 0) return { text, start, end };
  const remove = filled.every((l) => l.slice(indentOf(l).length).startsWith(marker));
  const changed = lines.map((l) => {
    if (isBlank(l)) return l;
    const indent = indentOf(l);
    const rest = l.slice(indent.length);
    if (!remove) return `${indent}${marker} ${rest}`;
    const after = rest.slice(marker.length);
    return indent + (after.startsWith(" ") ? after.slice(1) : after);
  });
  const block = changed.join("\n");
  const out = text.slice(0, first) + block + text.slice(last);
  if (start !== end) return { text: out, start: first, end: first + block.length };
  // A cursor: shifted by what changed before it on its own (single) line.
  const line = lines[0] as string;
  const indent = indentOf(line).length;
  const column = lo - first;
  const delta = changed[0]!.length - line.length;
  const moved = column <= indent ? column : Math.max(indent, column + delta);
  return { text: out, start: first + moved, end: first + moved };
}

export const commentMarker = (mongo: boolean) => (mongo ? "//" : "--");
