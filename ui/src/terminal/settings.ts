// A terminal's effective settings: the defaults, the workspace's "terminal" section, then the
// connection's own appearance; and the emulator options they give.
import type { ITerminalOptions } from "@xterm/xterm";
import type { ConnectionNode } from "../connections/types";
import { type Section, terminalDefaults } from "../settings/model/defaults";
import { effectivePalette } from "../settings/model/themes";
import { useWorkspaceStore } from "../workspace/workspaceStore";

const kOwnKeys = ["fontFamily", "fontSize", "lineHeight", "themeId", "customTheme"];

export interface PaneSettings {
  terminal: Section;
  sftp: Section;
  snapshot: Section;
  logging: Section;
  commands: Section;
}

export function paneSettings(node?: ConnectionNode): PaneSettings {
  const s = useWorkspaceStore.getState().workspace?.settings;
  const terminal: Section = { ...terminalDefaults(), ...(s?.terminal ?? {}) };
  const own = node?.terminal;
  if (own) for (const k of kOwnKeys) if (own[k] !== undefined) terminal[k] = own[k];
  return {
    terminal,
    sftp: s?.sftp ?? {},
    snapshot: s?.snapshot ?? {},
    logging: s?.logging ?? {},
    commands: s?.commands ?? {},
  };
}

const num = (v: unknown, fallback: number) =>
  typeof v === "number" && Number.isFinite(v) && v > 0 ? v : fallback;

/** Whether the merged "terminal" settings ask for a blinking cursor. */
export const cursorBlinks = (t: Section): boolean => t.cursorBlink !== false;

/** The emulator's options from the merged "terminal" settings. */
export function emulatorOptions(t: Section): ITerminalOptions {
  const p = effectivePalette(t);
  const cursor = t.cursorStyle === "underline" || t.cursorStyle === "bar" ? t.cursorStyle : "block";
  return {
    fontFamily: typeof t.fontFamily === "string" && t.fontFamily ? t.fontFamily : "monospace",
    fontSize: num(t.fontSize, 14),
    lineHeight: num(t.lineHeight, 1.1),
    cursorStyle: cursor,
    // The emulator's own blink is a CSS animation that keeps the view redrawing at 60 Hz;
    // the view blinks the cursor itself (cursorBlink.ts).
    cursorBlink: false,
    scrollback: Math.round(num(t.scrollback, 1000)),
    theme: {
      background: p.background,
      foreground: p.foreground,
      cursor: p.cursor,
      selectionBackground: p.selectionBackground,
      black: p.black,
      red: p.red,
      green: p.green,
      yellow: p.yellow,
      blue: p.blue,
      magenta: p.magenta,
      cyan: p.cyan,
      white: p.white,
      brightBlack: p.brightBlack,
      brightRed: p.brightRed,
      brightGreen: p.brightGreen,
      brightYellow: p.brightYellow,
      brightBlue: p.brightBlue,
      brightMagenta: p.brightMagenta,
      brightCyan: p.brightCyan,
      brightWhite: p.brightWhite,
    },
  };
}
