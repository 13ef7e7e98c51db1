// What the tab store holds: the tabs, and the store's type as the union of its slices.
import type { StateCreator } from "zustand";
import type { TabKind } from "../../connections/catalogue";
import type { ConnectionNode, Secret } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { uiText } from "../../i18n/uiText";
import type { ErrorKind } from "../../ipc/invoke";
import type { GroupsSlice } from "./groupsSlice";
import type { MultiExecSlice } from "./multiExecSlice";
import type { PanesSlice } from "./panesSlice";
import type { TabsSlice } from "./tabsSlice";
import type { TunnelsSlice } from "./tunnelsSlice";

/** How a tool tab opens: how many there may be, and the title it starts with. */
type ToolOpening =
  /** At most one, its id the kind's name. */
  | { opens: "single"; title: string }
  /** One per opening, for the host it is given (`{host}` in the title). */
  | { opens: "host"; title: string }
  /** Its own opener in the store (a file, a pair of files, a connection). */
  | { opens: "own" };

/** The tabs that show a tool rather than a connection, one row each. */
export const kToolKinds = {
  tunnels: { opens: "single", title: uiText("Túneis") },
  ping: { opens: "host", title: uiText("Ping {host}") },
  mtr: { opens: "host", title: uiText("Rota {host}") },
  health: { opens: "own" },
  editor: { opens: "own" },
  diff: { opens: "own" },
  vault: { opens: "single", title: uiText("Cofre de senhas") },
  notes: { opens: "single", title: uiText("Notas") },
  disk: { opens: "single", title: uiText("Uso do disco") },
} as const satisfies Record<string, ToolOpening>;

export type ToolKind = keyof typeof kToolKinds;
type KindsThatOpen<O> = {
  [K in ToolKind]: (typeof kToolKinds)[K]["opens"] extends O ? K : never;
}[ToolKind];
/** The tools opened for a host (from the tree's and the bars' menus). */
export type HostToolKind = KindsThatOpen<"host">;
export type SingleToolKind = KindsThatOpen<"single">;

export const isToolKind = (kind: string): kind is ToolKind => Object.hasOwn(kToolKinds, kind);
export const isHostTool = (kind: string): kind is HostToolKind =>
  isToolKind(kind) && kToolKinds[kind].opens === "host";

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

export const isToolTab = (t: Pick<Tab, "kind">) => isToolKind(t.kind);

/** The title as shown now: a page-made one in the current language, else the stored one. */
export const tabTitle = (t: Pick<Tab, "title" | "titleText">) =>
  t.titleText ? translateUi(t.titleText.text, t.titleText.values) : t.title;

export interface TabState
  extends TabsSlice, PanesSlice, MultiExecSlice, GroupsSlice, TunnelsSlice {}

/** One slice of the tab store; it sees (and may call) the whole store. */
export type TabSlice<T> = StateCreator<TabState, [], [], T>;
