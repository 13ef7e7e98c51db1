// The web connection commands and events: child web views the window lays over the page.
import { listen } from "./events";
import { invoke } from "./invoke";

export interface WebBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface WebOpenArgs {
  id: string;
  url: string;
  bounds: WebBounds;
  ignoreCertErrors: boolean;
  profile: string | null;
  keepActive: boolean;
}

/** Each sender fills only its own keys; the others are null. */
export interface WebState {
  id: string;
  url: string | null;
  title: string | null;
  loading: boolean | null;
  zoom: number | null;
}

/** A load that failed: the address asked for and why, in the interface's language. */
export interface WebLoadFailure {
  id: string;
  url: string;
  reason: string;
}

export interface WebPopup {
  id: string;
  url: string;
}

/** A page's download: "saved" where the user chose, "cancelled" when not saved, or "failed". */
export interface WebDownload {
  id: string;
  file: string;
  state: "saved" | "cancelled" | "failed";
}

export type WebHistoryAction = "back" | "forward" | "reload";

export const kWebCommands = [
  "web_open",
  "web_bounds",
  "web_navigate",
  "web_history",
  "web_zoom",
  "web_close",
  "web_cleanup",
  "web_run_script",
] as const;

export const webOpen = (args: WebOpenArgs) => invoke<null>("web_open", { ...args });
export const webBounds = (id: string, bounds: WebBounds, visible: boolean, keepActive: boolean) =>
  invoke<null>("web_bounds", { id, bounds, visible, keepActive });
export const webNavigate = (id: string, url: string) => invoke<null>("web_navigate", { id, url });
export const webHistory = (id: string, action: WebHistoryAction) =>
  invoke<null>("web_history", { id, action });
export const webZoom = (id: string, zoom: number) => invoke<null>("web_zoom", { id, zoom });
export const webClose = (id: string) => invoke<null>("web_close", { id });
export const webCleanup = (id: string) => invoke<null>("web_cleanup", { id });
export const webRunScript = (id: string, code: string) =>
  invoke<null>("web_run_script", { id, code });

export const onWebState = (fn: (s: WebState) => void) => listen<WebState>("web://state", fn);
export const onWebPopup = (fn: (p: WebPopup) => void) => listen<WebPopup>("web://popup", fn);
export const onWebDownload = (fn: (d: WebDownload) => void) =>
  listen<WebDownload>("web://download", fn);
export const onWebLoadFailed = (fn: (f: WebLoadFailure) => void) =>
  listen<WebLoadFailure>("web://load-failed", fn);
