// Small rules the kinds share: blank texts, ports, web addresses, serial settings, file names.
import type { SerialPart } from "./types";

export const isValidPort = (p: unknown): boolean =>
  typeof p === "number" && Number.isInteger(p) && p >= 1 && p <= 65535;

export const blank = (s: string | undefined) => (s ?? "").trim() === "";

const kScheme = /^[a-z][a-z0-9+.-]*:\/\//i;

/** The address as typed, with "http://" in front when it names no scheme. */
export function normalizeWebUrl(url: string): string {
  const t = url.trim();
  if (t === "" || kScheme.test(t)) return t;
  return `http://${t}`;
}

export function serialSummary(s: SerialPart): string {
  const parity = s.parity === "odd" ? "O" : s.parity === "even" ? "E" : "N";
  return `${s.baudRate} ${s.dataBits}${parity}${s.stopBits}`;
}

/** The last element of a path, split at slashes and backslashes alike. */
export const lastElement = (path: string) => {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
};
