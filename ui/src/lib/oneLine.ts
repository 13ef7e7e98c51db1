// A text of several lines (a server's message and its hint) on one line: each line a sentence
// of its own, so that two of them never run together.
export function oneLine(text: string): string {
  const lines = text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
  let out = "";
  for (const line of lines) {
    if (out === "") out = line;
    else out += /[.!?:;,…]$/u.test(out) ? ` ${line}` : `. ${line}`;
  }
  return out;
}
