// The window shell's own operations: the "shell:" commands, which run on the GUI thread.
import { listen } from "./events";
import { invoke } from "./invoke";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export type MessageKind = "info" | "warning" | "error";
export type MessageButtons = "ok" | "okCancel" | "yesNo";

export interface MessageOptions {
  title?: string;
  message: string;
  kind?: MessageKind;
  buttons?: MessageButtons;
}

/** What the self-updater found: a release newer than the running one. */
export interface UpdateOffer {
  version: string;
  currentVersion: string;
  date?: string;
  notes?: string;
}

/** Where releases are announced and the Ed25519 key that signs them (from the settings). */
export interface UpdateSource {
  manifestUrl: string;
  publicKey: string;
}

/** Messages of the install's progress channel. */
export type UpdateProgress =
  { type: "progress"; done: number; total: number | null } | { type: "installing" };

export const kCloseRequestedEvent = "shell://close-requested";
export const kFileDropEvent = "shell://file-drop";

export interface FileDrop {
  paths: string[];
}

// Absent options are left out rather than sent as undefined/null.
function defined<T extends object>(options: T): Record<string, unknown> {
  return Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined));
}

export const shell = {
  windowShow: () => invoke<null>("shell:window_show"),
  windowFullscreen: (on: boolean) => invoke<null>("shell:window_fullscreen", { on }),
  /** The window's own drop-down lists and dialogs in the dark or the light theme. */
  windowTheme: (dark: boolean) => invoke<null>("shell:window_theme", { dark }),
  /** Holds the focused field's caret still (true) or lets it blink again (false). */
  caretHold: (hold: boolean) => invoke<null>("shell:caret_hold", { hold }),
  requestAttention: () => invoke<null>("shell:request_attention"),
  /** While on, closing window main emits "shell://close-requested" instead of closing. */
  closeIntercept: (on: boolean) => invoke<null>("shell:close_intercept", { on }),
  /** Closes the window for real, past any interception. */
  windowClose: () => invoke<null>("shell:window_close"),
  /** The chosen paths (an array even for one), or null when cancelled. */
  dialogOpen: (options: OpenDialogOptions = {}) =>
    invoke<string[] | null>("shell:dialog_open", defined(options)),
  /** The chosen path, or null when cancelled. */
  dialogSave: (options: SaveDialogOptions = {}) =>
    invoke<string | null>("shell:dialog_save", defined(options)),
  /** True for OK/Yes. */
  message: (options: MessageOptions) => invoke<boolean>("shell:message", defined(options)),
  clipboardReadText: () => invoke<string | null>("shell:clipboard_read_text"),
  clipboardWriteText: (text: string) => invoke<null>("shell:clipboard_write_text", { text }),
  /** Opens a URL or a path with the desktop's default program. */
  open: (target: string) => invoke<null>("shell:open", { target }),
  exit: (code = 0) => invoke<null>("shell:exit", { code }),
  restart: () => invoke<null>("shell:restart"),
  /** The signed manifest's release when it is newer than this program, else null. */
  updateCheck: (source: UpdateSource) =>
    invoke<UpdateOffer | null>("shell:update_check", { ...source }),
  /**
   * Downloads `version` again from the manifest, checks its signature and puts it in place;
   * resolves once installed (the page then restarts the program).
   */
  updateInstall: (source: UpdateSource, version: string, onProgress: unknown) =>
    invoke<null>("shell:update_install", { ...source, version, onProgress }),
  updateCancel: () => invoke<null>("shell:update_cancel"),
  onCloseRequested: (callback: () => void) =>
    listen<unknown>(kCloseRequestedEvent, () => callback()),
  onFileDrop: (callback: (paths: string[]) => void) =>
    listen<FileDrop>(kFileDropEvent, (drop) =>
      callback(Array.isArray(drop?.paths) ? drop.paths : []),
    ),
};
