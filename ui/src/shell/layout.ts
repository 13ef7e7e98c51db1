// Widths of the side bar and the AI panel, kept in local storage.
import { readStored, writeStored } from "../lib/storage";

export interface PanelWidth {
  key: string;
  fallback: number;
  min: number;
  max: number;
}

export const kSidebarWidth: PanelWidth = {
  key: "pallwyn.sidebar",
  fallback: 280,
  min: 180,
  max: 600,
};
export const kAiPanelWidth: PanelWidth = { key: "pallwyn.ai", fallback: 380, min: 280, max: 900 };

/** The stored width; anything but a positive number gives the default. */
export function storedWidth(raw: string | null, panel: PanelWidth): number {
  const v = raw === null || raw.trim() === "" ? NaN : Number(raw);
  return Number.isFinite(v) && v > 0 ? v : panel.fallback;
}

export function clampWidth(value: number, panel: PanelWidth): number {
  return Math.min(panel.max, Math.max(panel.min, Math.round(value)));
}

export const readWidth = (panel: PanelWidth) => storedWidth(readStored(panel.key), panel);
export const writeWidth = (panel: PanelWidth, width: number) =>
  writeStored(panel.key, String(width));
