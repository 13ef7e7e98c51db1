// The kinds of remote desktop, one row each: everything a desktop tab does differently for RDP
// and VNC. A kind missing here does not compile; adding one is described in
// docs/architecture.md ("Adding a connection kind").
import type { ConnectionNode, Jump, Secret } from "../connections/types";
import { translateUi } from "../i18n/translate";
import type { Channel } from "../ipc/channel";
import { type DesktopProtocol, rdpOpen, vncOpen } from "../ipc/desktop";
import { wantedSize } from "./geometry";
import { type InputEvent, type MergeRule, rdpMerge, vncMerge } from "./inputQueue";
import {
  type DeltaMode,
  type LockState,
  type NoticeKind,
  clipboardFilesNotice,
  rdpCtrlAltDelEvents,
  rdpKeyEvent,
  rdpTypeTextEvents,
  rdpWheelEvents,
  syncEvent,
} from "./rdpInput";
import { HeldKeys, buttonMask, ctrlAltDelEvents, typeTextEvents, wheelEvents } from "./vncInput";

export interface KeyInput {
  code: string;
  key: string;
  caps: boolean;
  num: boolean;
  scroll: boolean;
}

/** Where input goes: `push` joins the next batch, `pushNow` is what the user waits for. */
export interface InputSink {
  push(event: InputEvent | null): void;
  pushNow(event: InputEvent | null): void;
}

/** A session's keys and pointer in its protocol's events, with what it must remember. */
export interface DesktopInput {
  keyDown(k: KeyInput, out: InputSink): void;
  keyUp(k: KeyInput, out: InputSink): void;
  focusGained(): void;
  focusLost(out: InputSink): void;
  move(x: number, y: number, out: InputSink): void;
  /** `button` as the page numbers it, `buttons` the page's mask after the change. */
  button(
    x: number,
    y: number,
    button: number,
    buttons: number,
    down: boolean,
    out: InputSink,
  ): void;
  wheel(
    x: number,
    y: number,
    deltaX: number,
    deltaY: number,
    mode: DeltaMode,
    out: InputSink,
  ): void;
  /** The attempt ended: what is held is forgotten, not sent. */
  reset(): void;
}

export interface DesktopOpenCommon {
  sessionId: string;
  connectionId: string;
  secret: Secret | null;
  jump: Jump | null;
}

export interface DesktopKind {
  /** The node's part for this kind; absent, the tab cannot open. */
  part(node: ConnectionNode | undefined): unknown;
  /** Opens the session (`area`: the desktop area's shown size, for a kind that asks a size). */
  open(
    common: DesktopOpenCommon,
    node: ConnectionNode,
    area: () => { width: number; height: number },
    channel: Channel<Uint8Array>,
  ): Promise<unknown>;
  merge: MergeRule;
  input(): DesktopInput;
  ctrlAltDel(): InputEvent[];
  typeText(text: string): InputEvent[];
  /** Pointer shapes and input are left alone. */
  viewOnly(node: ConnectionNode | undefined): boolean;
  /** Whether the server's sound is played. */
  sound(node: ConnectionNode | undefined): boolean;
  /** The remote desktop follows the area's size (after a quiet spell). */
  followsArea: boolean;
  /** Whether the server's "clipboardReady" means Ctrl+C/Ctrl+V already work. */
  sharesClipboard: boolean;
  /** The notice for a "clipboardFiles" event, or null. */
  filesNotice(
    e: { state: string; count: number; bytes: number; message?: string },
    locale: string,
  ): { kind: NoticeKind; text: string } | null;
  /** The server's clipboard text goes to this computer's clipboard. */
  takesRemoteText: boolean;
  /** The title of the toolbar's "type the clipboard" button. */
  typeTitle(clipboardReady: boolean): string;
}

class VncInput implements DesktopInput {
  private readonly held = new HeldKeys();
  private mask = 0;
  keyDown(k: KeyInput, out: InputSink) {
    out.pushNow(this.held.down(k.code, k.key));
  }
  keyUp(k: KeyInput, out: InputSink) {
    out.pushNow(this.held.up(k.code, k.key));
  }
  focusGained() {}
  focusLost(out: InputSink) {
    for (const e of this.held.releaseAll()) out.push(e);
  }
  move(x: number, y: number, out: InputSink) {
    out.push({ type: "pointer", x, y, buttons: this.mask });
  }
  button(x: number, y: number, _button: number, buttons: number, _down: boolean, out: InputSink) {
    this.mask = buttonMask(buttons);
    out.pushNow({ type: "pointer", x, y, buttons: this.mask });
  }
  wheel(x: number, y: number, deltaX: number, deltaY: number, _mode: DeltaMode, out: InputSink) {
    for (const e of wheelEvents(x, y, this.mask, deltaX, deltaY)) out.push(e);
  }
  reset() {
    this.held.releaseAll();
    this.mask = 0;
  }
}

class RdpInput implements DesktopInput {
  // The lock keys go along with the first key after the focus came back.
  private syncPending = true;
  keyDown(k: KeyInput, out: InputSink) {
    if (this.syncPending) {
      this.syncPending = false;
      out.push(syncEvent(k as LockState));
    }
    out.pushNow(rdpKeyEvent(k.code, k.key, true));
  }
  keyUp(k: KeyInput, out: InputSink) {
    out.pushNow(rdpKeyEvent(k.code, k.key, false));
  }
  focusGained() {
    this.syncPending = true;
  }
  focusLost(out: InputSink) {
    out.push({ type: "releaseAll" });
  }
  move(x: number, y: number, out: InputSink) {
    out.push({ type: "move", x, y });
  }
  button(x: number, y: number, button: number, _buttons: number, down: boolean, out: InputSink) {
    out.pushNow({ type: "button", x, y, button, down });
  }
  wheel(x: number, y: number, deltaX: number, deltaY: number, mode: DeltaMode, out: InputSink) {
    for (const e of rdpWheelEvents(x, y, deltaX, deltaY, mode)) out.push(e);
  }
  reset() {
    this.syncPending = true;
  }
}

export const kDesktopKinds = {
  rdp: {
    part: (node) => node?.rdp,
    open: (common, node, area, channel) => {
      if (!node.rdp) return Promise.resolve(null);
      const a = area();
      return rdpOpen({ ...common, rdp: node.rdp, ...wantedSize(a.width, a.height) }, channel);
    },
    merge: rdpMerge,
    input: () => new RdpInput(),
    ctrlAltDel: rdpCtrlAltDelEvents,
    typeText: rdpTypeTextEvents,
    viewOnly: () => false,
    sound: (node) => node?.rdp?.sound !== false,
    followsArea: true,
    sharesClipboard: true,
    filesNotice: clipboardFilesNotice,
    takesRemoteText: false,
    typeTitle: (clipboardReady) =>
      clipboardReady
        ? translateUi(
            "Digitar o texto da área de transferência (Ctrl+C/Ctrl+V de texto e arquivos já funcionam direto nesta conexão)",
          )
        : translateUi(
            "Digitar o texto da área de transferência (o servidor não compartilha a área de transferência)",
          ),
  },
  vnc: {
    part: (node) => node?.vnc,
    open: (common, node, _area, channel) =>
      node.vnc ? vncOpen({ ...common, vnc: node.vnc }, channel) : Promise.resolve(null),
    merge: vncMerge,
    input: () => new VncInput(),
    ctrlAltDel: ctrlAltDelEvents,
    typeText: typeTextEvents,
    viewOnly: (node) => node?.vnc?.viewOnly === true,
    sound: () => false,
    followsArea: false,
    sharesClipboard: false,
    filesNotice: () => null,
    takesRemoteText: true,
    typeTitle: () => translateUi("Digitar o texto da área de transferência no servidor"),
  },
} satisfies Record<DesktopProtocol, DesktopKind>;

export const desktopKind = (protocol: DesktopProtocol): DesktopKind => kDesktopKinds[protocol];
