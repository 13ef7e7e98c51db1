// Release notes: "## [x.y.z]" (optionally " — date" or " - date") starts a release whose body
// runs to the next such line. Versions compare numerically on their first three parts.

export interface ReleaseEntry {
  version: string;
  date: string | null;
  body: string;
}

const kReleaseLine = /^## \[(\d+\.\d+\.\d+[^\]]*)\](?:\s+(?:—|-)\s+(.*))?\s*$/;

export function parseReleases(text: string): ReleaseEntry[] {
  const out: ReleaseEntry[] = [];
  let current: { version: string; date: string | null; lines: string[] } | null = null;
  const flush = () => {
    if (current) {
      out.push({
        version: current.version,
        date: current.date,
        body: current.lines.join("\n").trim(),
      });
    }
  };
  for (const line of text.split(/\r?\n/)) {
    const m = kReleaseLine.exec(line);
    if (m) {
      flush();
      current = { version: m[1]!, date: m[2]?.trim() || null, lines: [] };
    } else if (current) {
      current.lines.push(line);
    }
  }
  flush();
  return out;
}

/** The first three numbers of a version, a suffix after "-" ignored; null when not one. */
export function versionParts(version: string): [number, number, number] | null {
  const m = /^(\d+)\.(\d+)\.(\d+)/.exec(version.split("-")[0] ?? "");
  if (!m) return null;
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

export function compareVersions(a: string, b: string): number {
  const pa = versionParts(a) ?? [0, 0, 0];
  const pb = versionParts(b) ?? [0, 0, 0];
  for (let i = 0; i < 3; i++) {
    if (pa[i] !== pb[i]) return pa[i]! - pb[i]!;
  }
  return 0;
}

/** Releases newer than `lastSeen` and not newer than `current` (only `current` without one). */
export function releasesBetween(
  releases: readonly ReleaseEntry[],
  lastSeen: string | null,
  current: string,
): ReleaseEntry[] {
  if (!lastSeen) return releases.filter((r) => compareVersions(r.version, current) === 0);
  return releases.filter(
    (r) => compareVersions(r.version, lastSeen) > 0 && compareVersions(r.version, current) <= 0,
  );
}

/** One rendered line of a release body. */
export type NoteLine =
  | { kind: "heading"; text: string }
  | { kind: "item"; text: string }
  | { kind: "paragraph"; text: string };

export function noteLines(body: string): NoteLine[] {
  const out: NoteLine[] = [];
  for (const line of body.split(/\r?\n/)) {
    if (line.trim() === "") continue;
    if (line.startsWith("### ")) out.push({ kind: "heading", text: line.slice(4).trim() });
    else if (line.startsWith("- ")) out.push({ kind: "item", text: line.slice(2).trim() });
    else if (/^\s/.test(line) && out.at(-1)?.kind === "item") {
      const last = out.at(-1)!;
      last.text = `${last.text} ${line.trim()}`;
    } else out.push({ kind: "paragraph", text: line.trim() });
  }
  return out;
}

/** Inline marks: **bold** and `code`; everything else is plain text. */
export type InlinePart = { kind: "text" | "bold" | "code"; text: string };

export function inlineParts(text: string): InlinePart[] {
  const out: InlinePart[] = [];
  const re = /\*\*(.+?)\*\*|`([^`]+)`/g;
  let at = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > at) out.push({ kind: "text", text: text.slice(at, m.index) });
    out.push(m[1] !== undefined ? { kind: "bold", text: m[1] } : { kind: "code", text: m[2]! });
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push({ kind: "text", text: text.slice(at) });
  return out;
}

/** An update's notes: Portuguese before a blank line and "--- English ---", English after. */
export function notesForLanguage(notes: string, lang: "pt" | "en"): string {
  const m = /\r?\n\s*\r?\n--- English ---\r?\n/.exec(notes);
  if (!m) return notes.trim();
  return (lang === "en" ? notes.slice(m.index + m[0].length) : notes.slice(0, m.index)).trim();
}
