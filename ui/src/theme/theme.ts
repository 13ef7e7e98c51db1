import { readStored, writeStored } from "../lib/storage";

export type AppliedTheme = "light" | "dark";

export const kThemeKey = "pallwyn.uiTheme";

/** "light", "dark", or "system" following the desktop; anything else is dark. */
export function appliedTheme(setting: string | null, desktopPrefersLight: boolean): AppliedTheme {
  switch (setting) {
    case "light":
      return "light";
    case "system":
      return desktopPrefersLight ? "light" : "dark";
    default:
      return "dark";
  }
}

export function desktopPrefersLight(win: Window = window): boolean {
  return win.matchMedia?.("(prefers-color-scheme: light)").matches ?? false;
}

/** Applies the theme mirrored in local storage, before the workspace is loaded. */
export function applyStoredTheme(doc: Document = document): AppliedTheme {
  const theme = appliedTheme(readStored(kThemeKey), desktopPrefersLight());
  doc.documentElement.dataset.theme = theme;
  return theme;
}

/** Applies the workspace's "ui"."theme" and mirrors it for the next start (missing: "dark"). */
export function applyThemeSetting(setting: unknown, doc: Document = document): AppliedTheme {
  const value = typeof setting === "string" ? setting : "dark";
  writeStored(kThemeKey, value);
  const theme = appliedTheme(value, desktopPrefersLight());
  doc.documentElement.dataset.theme = theme;
  return theme;
}

/**
 * `applyThemeSetting`, then the window's own parts drawn by the toolkit (a drop-down list's
 * popup) are told the same theme; a window that cannot follow changes nothing in the page.
 */
export function followThemeSetting(
  setting: unknown,
  tellWindow: (dark: boolean) => Promise<unknown>,
  doc: Document = document,
): AppliedTheme {
  const theme = applyThemeSetting(setting, doc);
  void tellWindow(theme === "dark").catch(() => undefined);
  return theme;
}

/** Calls `onChange` when the desktop switches between light and dark. */
export function watchDesktopScheme(onChange: () => void, win: Window = window): () => void {
  const query = win.matchMedia?.("(prefers-color-scheme: light)");
  if (!query) return () => undefined;
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
