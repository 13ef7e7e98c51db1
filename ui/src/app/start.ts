import { useAvailableStore } from "../ipc/availableStore";
import { hasBridge } from "../ipc/invoke";
import { setLanguage } from "../ipc/commands";
import { shell } from "../ipc/shell";
import { useLanguageStore } from "../i18n/languageStore";
import { applyStoredTheme } from "../theme/theme";
import { installContextMenuGuard } from "./contextMenu";

export interface StartOptions {
  /** Mounts the page; calls `onFirstRender` once its first screen is committed. */
  render(onFirstRender: () => void): void;
}

const ignore = () => undefined;

/**
 * The page's start-up order: theme and context-menu guard, the language sent to the back
 * end (so its messages match from the first command on), the first render, then the
 * window shown as soon as the first screen is committed: a hidden view gets no animation
 * frames, so waiting for one would leave the window to the watchdog, which still shows it
 * when the page never renders.
 * Resolves with the function that stops following language changes.
 */
export async function startPage({ render }: StartOptions): Promise<() => void> {
  applyStoredTheme();
  if (hasBridge()) installContextMenuGuard();

  // Which commands this build answers; controls without one stay disabled until it is known.
  void useAvailableStore.getState().load();
  const languages = useLanguageStore;
  languages.getState().load();
  await setLanguage(languages.getState().lang).catch(ignore);
  const stopLanguage = languages.subscribe((now, before) => {
    if (now.lang !== before.lang) void setLanguage(now.lang).catch(ignore);
  });

  let shown = false;
  render(() => {
    if (shown) return;
    shown = true;
    void shell.windowShow().catch(ignore);
  });
  return stopLanguage;
}
