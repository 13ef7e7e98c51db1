// What the tab store holds: the tabs, and the store's type as the union of its slices.
import type { StateCreator } from "zustand";
import type { TabKind } from "../../connections/catalogue";
import type { ConnectionNode, Secret } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import type { ErrorKind } from "../../ipc/invoke";
import type { GroupsSlice } from "./groupsSlice";
import type { MultiExecSlice } from "./multiExecSlice";
import type { PanesSlice } from "./panesSlice";
import type { TabsSlice } from "./tabsSlice";
import type { TunnelsSlice } from "./tunnelsSlice";

export type ToolKind =
  "tunnels" | "ping" | "mtr" | "health" | "editor" | "diff" | "vault" | "notes" | "disk";
export type AnyTabKind = TabKind | ToolKind;
export type TabStatus = "connecting" | "connected" | "error" | "closed";

export type EditorFile =
  | { type: "untitled" }
  | { type: "local"; path: string }
  | { type: "remote"; connectionId: string; host: string; path: string; ownerTabId?: string };

/** A title the page made: its source text, translated whenever it is shown. */
export interface TitleText {
  text: string;
  values?: Record<string, string | number>;
}

export interface Tab {
  kind: AnyTabKind;
  id: string;
  title: string;
  titleText?: TitleText;
  groupKey?: string;
  connectionId?: string;
  status?: TabStatus;
  attempt?: number;
  secret?: Secret;
  jumpSecrets?: Record<string, Secret>;
  adhoc?: ConnectionNode;
  zoom?: number;
  sessionId?: string;
  /** The remote folder the terminal's shell last reported. */
  cwd?: string;
  error?: string;
  /** What the page decides on about `error` (asking for the password again, …). */
  errorKind?: ErrorKind;
  pageTitle?: string;
  logPath?: string;
  file?: EditorFile;
  left?: EditorFile;
  right?: EditorFile;
  host?: string;
  dirty?: boolean;
}

export type TunnelStatus = "starting" | "active" | "reconnecting" | "stopped" | "error";
export interface TunnelState {
  status: TunnelStatus;
  error?: string;
  sessionId?: string;
}

const kToolKinds = new Set<string>([
  "tunnels",
  "ping",
  "mtr",
  "health",
  "editor",
  "diff",
  "vault",
  "notes",
  "disk",
]);
export const isToolTab = (t: Pick<Tab, "kind">) => kToolKinds.has(t.kind);

/** The title as shown now: a page-made one in the current language, else the stored one. */
export const tabTitle = (t: Pick<Tab, "title" | "titleText">) =>
  t.titleText ? translateUi(t.titleText.text, t.titleText.values) : t.title;

export interface TabState
  extends TabsSlice, PanesSlice, MultiExecSlice, GroupsSlice, TunnelsSlice {}

/** One slice of the tab store; it sees (and may call) the whole store. */
export type TabSlice<T> = StateCreator<TabState, [], [], T>;
