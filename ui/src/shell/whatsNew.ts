// When the what-is-new dialog shows, and which releases it shows.
import { readStored, writeStored } from "../lib/storage";
import { type ReleaseEntry, parseReleases, releasesBetween, versionParts } from "./releaseNotes";

export const kLastVersionKey = "pallwyn.lastVersion.";
export const kLastVersionFallbackKey = "pallwyn.lastVersion";

export function readLastVersion(kind: string): string | null {
  return readStored(kLastVersionKey + kind) ?? readStored(kLastVersionFallbackKey);
}
export function recordVersion(kind: string, version: string): void {
  writeStored(kLastVersionKey + kind, version);
}

export interface WhatsNewInput {
  current: string;
  lastSeen: string | null;
  hasProjects: boolean;
  lang: "pt" | "en";
  notesPt: string;
  notesEn: string;
}

export type WhatsNewDecision =
  { show: false } | { show: true; releases: ReleaseEntry[]; notesLang: "pt" | "en" };

export function decideWhatsNew(input: WhatsNewInput): WhatsNewDecision {
  const { current, lastSeen, lang } = input;
  if (!versionParts(current)) return { show: false };
  const pick = (text: string) => releasesBetween(parseReleases(text), lastSeen, current);
  const english = lang === "en" ? pick(input.notesEn) : [];
  const notesLang: "pt" | "en" = english.length > 0 ? "en" : "pt";
  const releases = notesLang === "en" ? english : pick(input.notesPt);
  // Nothing seen yet: an upgrade from a version without the record only when there is work.
  const newer = lastSeen === null ? input.hasProjects : versionNewer(current, lastSeen);
  if (!newer || notesLang !== lang || releases.length === 0) return { show: false };
  return { show: true, releases, notesLang };
}

function versionNewer(a: string, b: string): boolean {
  const pa = versionParts(a);
  const pb = versionParts(b);
  if (!pa) return false;
  if (!pb) return true;
  for (let i = 0; i < 3; i++) if (pa[i] !== pb[i]) return pa[i]! > pb[i]!;
  return false;
}
