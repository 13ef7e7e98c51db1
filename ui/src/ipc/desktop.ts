// The remote-desktop commands: the two openers, the input batches and the closers.
import type { Jump, RdpPart, Secret, VncPart } from "../connections/types";
import type { Channel } from "./channel";
import { invoke } from "./invoke";

export interface RdpOpenArgs {
  sessionId: string;
  connectionId: string;
  rdp: RdpPart;
  width: number;
  height: number;
  secret: Secret | null;
  jump: Jump | null;
}

export interface VncOpenArgs {
  sessionId: string;
  connectionId: string;
  vnc: VncPart;
  secret: Secret | null;
  jump: Jump | null;
}

export type DesktopProtocol = "rdp" | "vnc";

export const rdpOpen = (args: RdpOpenArgs, onEvent: Channel<Uint8Array>) =>
  invoke<null>(kCommandNames.rdp.open, { args, onEvent });
export const vncOpen = (args: VncOpenArgs, onEvent: Channel<Uint8Array>) =>
  invoke<null>(kCommandNames.vnc.open, { args, onEvent });

/** Each kind's commands: the opener, the input batches and the closer. */
const kCommandNames = {
  rdp: { open: "rdp_open", input: "rdp_input", close: "rdp_close" },
  vnc: { open: "vnc_open", input: "vnc_input", close: "vnc_close" },
} as const satisfies Record<DesktopProtocol, { open: string; input: string; close: string }>;

export const desktopInput = (protocol: DesktopProtocol, sessionId: string, events: unknown[]) =>
  invoke<null>(kCommandNames[protocol].input, { sessionId, events });
export const desktopClose = (protocol: DesktopProtocol, sessionId: string) =>
  invoke<null>(kCommandNames[protocol].close, { sessionId });

/** The commands a desktop tab of each kind needs before its controls are offered. */
export const kDesktopCommands: Record<DesktopProtocol, readonly string[]> = {
  rdp: Object.values(kCommandNames.rdp),
  vnc: Object.values(kCommandNames.vnc),
};

/** A box of the page, in CSS pixels of the window. */
export interface PageBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The window draws the session's picture itself over `area` (the picture filling `picture`),
 * or with null the page's canvas has it again. With `keys` (the tab has the keyboard) the
 * window hands the session the keys itself meanwhile, and the page never sees them. Answers
 * whether the window draws it.
 */
export const desktopSurface = (
  protocol: DesktopProtocol,
  sessionId: string,
  place: { area: PageBox; picture: PageBox } | null,
  keys = false,
) =>
  invoke<boolean>(
    "desktop_surface",
    place
      ? { sessionId, protocol, shown: true, keys, ...place }
      : { sessionId, protocol, shown: false },
  );
