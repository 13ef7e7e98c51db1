// Completing a loaded "settings" object with the defaults, and the number fields' rules.
import { type Section, type Settings, kSectionNames, settingsDefaults } from "./defaults";

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** The defaults overlaid key by key by what was stored; unknown keys are kept. */
export function overlay(defaults: Section, stored: unknown): Section {
  return isRecord(stored) ? { ...defaults, ...stored } : { ...defaults };
}

/**
 * Every known section becomes its defaults overlaid by the stored section ("tools"."pingSound"
 * one level deeper); sections the program does not know stay as they were.
 */
export function normalizeSettings(stored: unknown): Settings {
  const out: Record<string, unknown> = isRecord(stored) ? { ...stored } : {};
  const defaults = settingsDefaults();
  for (const name of kSectionNames) {
    const section = overlay(defaults[name], out[name]);
    if (name === "tools") {
      section.pingSound = overlay(defaults.tools.pingSound as Section, section.pingSound);
    }
    out[name] = section;
  }
  return out as Settings;
}

/** A field where empty, zero or not a number gives `fallback`; any other is taken as typed. */
export function numberOr(text: string, fallback: number): number {
  const v = Number(text.trim());
  return text.trim() === "" || !Number.isFinite(v) || v === 0 ? fallback : v;
}

/** The ping warning's failure count: rounded into 1…10, 1 for what is not a number. */
export function clampFailAfter(value: unknown): number {
  const v = typeof value === "number" ? value : Number(String(value ?? "").trim() || NaN);
  if (!Number.isFinite(v)) return 1;
  return Math.min(10, Math.max(1, Math.round(v)));
}

/** The MCP port typed as text: a whole number 1024…65535, else null. */
export function parsePort(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const v = Number(t);
  return v >= 1024 && v <= 65535 ? v : null;
}
