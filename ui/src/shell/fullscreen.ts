import { shell } from "../ipc/shell";

let windowFullscreen = false;

/** The window's full screen; when the window refuses, the page's own full-screen mode. */
export async function toggleFullscreen(): Promise<void> {
  try {
    await shell.windowFullscreen(!windowFullscreen);
    windowFullscreen = !windowFullscreen;
  } catch {
    if (document.fullscreenElement) await document.exitFullscreen().catch(() => undefined);
    else await document.documentElement.requestFullscreen?.().catch(() => undefined);
  }
}
