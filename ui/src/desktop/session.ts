// One desktop tab's sessions (RDP or VNC): each attempt opens a session under a fresh
// identifier, draws what its channel brings, and turns the user's keys and pointer into input
// batches. Messages of an attempt that was closed or replaced are ignored.
import { jumpOf } from "../connections/jumpChain";
import { newId } from "../connections/newId";
import { locale } from "../i18n/language";
import { useLanguageStore } from "../i18n/languageStore";
import { translateUi } from "../i18n/translate";
import { commandsAvailable, probeCommand } from "../ipc/availableStore";
import { type Channel, byteChannel } from "../ipc/channel";
import { type ChannelFailure, channelFailureText } from "../ipc/channelFailure";
import { saveBinaryFile } from "../ipc/commands";
import {
  type DesktopProtocol,
  desktopClose,
  desktopInput,
  kDesktopCommands,
  rdpOpen,
  vncOpen,
} from "../ipc/desktop";
import { type ErrorKind, errorKind, errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { toast } from "../shell/uiStore";
import { type AttemptMark, TabAttempts } from "../tabs/session/attempts";
import { TabSession, failureText, kWindowTimers } from "../tabs/session/tabSession";
import { tabTitle, useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { wantedSize } from "./geometry";
import {
  type InputEvent,
  type InputQueue,
  type Timers,
  createInputQueue,
  rdpMerge,
  vncMerge,
} from "./inputQueue";
import { type DesktopEvent, type DesktopMessage, readDesktopMessage } from "./messages";
import {
  type DeltaMode,
  type LockState,
  clipboardFilesNotice,
  rdpCtrlAltDelEvents,
  rdpKeyEvent,
  rdpTypeTextEvents,
  rdpWheelEvents,
  syncEvent,
} from "./rdpInput";
import { joinPath, snapshotFileName } from "./snapshot";
import { type AudioSink, SoundPlayer } from "./sound";
import { HeldKeys, buttonMask, ctrlAltDelEvents, typeTextEvents, wheelEvents } from "./vncInput";

/** The largest pointer shape shown (RDP's large pointers); a larger one shows the default. */
const MAX_POINTER_SIDE = 384;

export const kResizeDelayMs = 600;
export const kTypeSliceEvents = 40;
export const kTypeSlicePauseMs = 12;

const ignore = () => undefined;

/** What the session draws on (the canvas in the page, a recorder in tests). */
export interface Surface {
  setSize(width: number, height: number): void;
  drawBitmap(x: number, y: number, width: number, height: number, pixels: Uint8Array): void;
  /** The CSS cursor for a pointer shape, or null when the page cannot make one. */
  pointerCursor(
    width: number,
    height: number,
    hotX: number,
    hotY: number,
    pixels: Uint8Array,
  ): string | null;
  setCursor(css: string): void;
  focus(): void;
  /** The desktop area's shown size in CSS pixels. */
  areaSize(): { width: number; height: number };
  visible(): boolean;
  /** The picture as PNG bytes in base64 (it may first have to come back to the canvas). */
  pngBase64(): string | Promise<string>;
}

export interface SessionOptions {
  timers?: Timers;
  sound?: () => AudioSink | null;
  nextFrame?: (fn: () => void) => void;
  sleep?: (ms: number) => Promise<void>;
}

/** What the pane shows besides the tab's status. */
export interface DesktopViewState {
  desktop: { width: number; height: number } | null;
  fit: boolean;
  clipboardReady: boolean;
  /** The back end lacks this kind's commands. */
  unavailable: boolean;
}

export interface KeyInput {
  code: string;
  key: string;
  caps: boolean;
  num: boolean;
  scroll: boolean;
}

interface Attempt {
  sessionId: string;
  channel: Channel<Uint8Array> | null;
  sound: SoundPlayer | null;
}
type Live = Attempt & AttemptMark;

export class DesktopSession extends TabSession<DesktopViewState> {
  readonly protocol: DesktopProtocol;
  private readonly surface: Surface;
  private readonly timers: Timers;
  private readonly makeSound: (() => AudioSink | null) | undefined;
  private readonly nextFrame: (fn: () => void) => void;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly life = new TabAttempts<Attempt>();
  private disposed = false;
  private readonly queue: InputQueue;
  // VNC
  private readonly held = new HeldKeys();
  private mask = 0;
  // RDP
  private syncPending = true;
  private lastRequested = "";
  private resizeTimer: unknown = null;

  constructor(tabId: string, protocol: DesktopProtocol, surface: Surface, o: SessionOptions = {}) {
    super(tabId, { desktop: null, fit: true, clipboardReady: false, unavailable: false });
    this.protocol = protocol;
    this.surface = surface;
    this.timers = o.timers ?? kWindowTimers;
    this.makeSound = o.sound;
    this.nextFrame = o.nextFrame ?? ((fn) => void requestAnimationFrame(fn));
    this.sleep = o.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms)));
    this.queue = createInputQueue(
      () => this.connectedId,
      (id, events) => void desktopInput(this.protocol, id, events).catch(ignore),
      protocol === "rdp" ? rdpMerge : vncMerge,
      this.timers,
    );
  }

  // ---- state for the pane -------------------------------------------------------------

  get viewOnly(): boolean {
    return this.protocol === "vnc" && this.node()?.vnc?.viewOnly === true;
  }

  // ---- life cycle -----------------------------------------------------------------------

  /** Starts an attempt when the tab's `attempt` is not the one already started. */
  sync(): void {
    const tab = this.tab();
    if (tab && this.life.wanted(tab.attempt)) void this.open();
  }

  private async open(): Promise<void> {
    this.cancel();
    const commands = kDesktopCommands[this.protocol];
    const a = this.life.begin({ sessionId: newId(), channel: null, sound: null });
    if (!commandsAvailable(commands)) {
      await Promise.all(commands.map((c) => probeCommand(c)));
      if (!this.life.isCurrent(a)) return;
      if (!commandsAvailable(commands)) {
        this.setState({ unavailable: true, desktop: null });
        this.update({
          status: "error",
          sessionId: undefined,
          error: translateUi(
            "A área de trabalho remota {protocolo} ainda não está disponível nesta versão.",
            {
              protocolo: this.protocol.toUpperCase(),
            },
          ),
        });
        return;
      }
    }
    this.setState({ unavailable: false });
    const tab = this.tab();
    const node = this.node();
    const part = this.protocol === "rdp" ? node?.rdp : node?.vnc;
    if (!tab || !node || !part) {
      this.update({
        status: "error",
        error: translateUi("Conexão não encontrada"),
        sessionId: undefined,
      });
      return;
    }
    this.update({ status: "connecting", error: undefined, sessionId: undefined });
    this.setState({ desktop: null, clipboardReady: false });
    this.syncPending = true;
    this.lastRequested = "";
    let jump = null;
    const ws = useWorkspaceStore.getState().workspace;
    try {
      if (ws && !tab.adhoc) jump = jumpOf(ws, node, tab.jumpSecrets);
    } catch (error) {
      this.fail(a, failureText(error));
      return;
    }
    a.channel = byteChannel((bytes) => this.receive(a, bytes));
    a.channel.onfailed = (failure) => this.channelFailed(a, failure);
    const common = {
      sessionId: a.sessionId,
      connectionId: node.id,
      secret: tab.secret ?? null,
      jump,
    };
    try {
      if (this.protocol === "rdp" && node.rdp) {
        const area = this.surface.areaSize();
        const size = wantedSize(area.width, area.height);
        await rdpOpen({ ...common, rdp: node.rdp, ...size }, a.channel);
      } else if (node.vnc) {
        await vncOpen({ ...common, vnc: node.vnc }, a.channel);
      }
    } catch (error) {
      this.fail(a, errorText(error), errorKind(error));
      return;
    }
    // Closed, reopened or its channel failed while the command ran: the late session goes.
    if (!this.life.isCurrent(a) || a.state === "failed")
      void desktopClose(this.protocol, a.sessionId).catch(ignore);
  }

  // No picture can reach the tab: the session is closed and the tab says why.
  private channelFailed(a: Live, failure: ChannelFailure) {
    if (!this.life.isCurrent(a) || a.state === "closed") return;
    this.fail(a, channelFailureText(failure), failure.kind);
    void desktopClose(this.protocol, a.sessionId).catch(ignore);
  }

  private fail(a: Live, error: string, kind: ErrorKind = "other") {
    if (!this.life.step(a, "failed")) return;
    a.channel?.close();
    a.channel = null;
    this.update({ status: "error", error, errorKind: kind, sessionId: undefined });
  }

  /** Ends the current attempt; its session, open or still opening, is closed. */
  private cancel() {
    const a = this.life.end();
    if (this.resizeTimer !== null) this.timers.clear(this.resizeTimer);
    this.resizeTimer = null;
    this.queue.clear();
    this.held.releaseAll();
    this.mask = 0;
    this.connectedId = null;
    if (!a) return;
    a.sound?.close();
    a.sound = null;
    a.channel?.close();
    a.channel = null;
    if (a.state !== "closed") void desktopClose(this.protocol, a.sessionId).catch(ignore);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.cancel();
    this.life.dispose();
  }

  // ---- messages --------------------------------------------------------------------------

  private receive(a: Live, bytes: Uint8Array) {
    if (!this.life.isCurrent(a) || a.state === "closed") return;
    const m = readDesktopMessage(bytes);
    if (m) this.handle(a, m);
  }

  private handle(a: Live, m: DesktopMessage) {
    switch (m.kind) {
      case "bitmap":
        if (m.width === 0 || m.height === 0) return;
        this.surface.drawBitmap(m.x, m.y, m.width, m.height, m.pixels);
        this.queue.push({ type: "ack", bytes: m.width * m.height * 4 });
        return;
      case "pointer": {
        if (this.viewOnly) return this.surface.setCursor("default");
        // Each shape becomes an image: one larger than any pointer is never made one.
        const css =
          m.width > 0 && m.height > 0 && m.width <= MAX_POINTER_SIDE && m.height <= MAX_POINTER_SIDE
            ? this.surface.pointerCursor(m.width, m.height, m.hotX, m.hotY, m.pixels)
            : null;
        this.surface.setCursor(css ?? "default");
        return;
      }
      case "audio":
        if (this.protocol !== "rdp" || this.node()?.rdp?.sound === false) return;
        a.sound ??= new SoundPlayer(this.makeSound);
        a.sound.play(m.rate, m.channels, m.samples);
        return;
      case "event":
        this.event(a, m.event);
    }
  }

  private event(a: Live, e: DesktopEvent) {
    switch (e.type) {
      case "connected": {
        this.surface.setSize(e.width, e.height);
        this.life.step(a, "opened");
        this.connectedId = a.sessionId;
        this.setState({ desktop: { width: e.width, height: e.height }, clipboardReady: false });
        this.update({ status: "connected", sessionId: a.sessionId, error: undefined });
        const s = useTabStore.getState();
        if (s.activeId === this.tabId)
          this.nextFrame(() => {
            if (this.life.isCurrent(a)) this.surface.focus();
          });
        return;
      }
      case "resized":
        this.surface.setSize(e.width, e.height);
        this.setState({ desktop: { width: e.width, height: e.height } });
        // The request is answered, whatever size the server chose: a later wish for the size
        // asked before is asked again.
        this.lastRequested = "";
        return;
      case "pointerHidden":
        this.surface.setCursor("none");
        return;
      case "pointerDefault":
        this.surface.setCursor("default");
        return;
      case "clipboardReady":
        if (this.protocol === "rdp") this.setState({ clipboardReady: true });
        return;
      case "clipboardFiles": {
        if (this.protocol !== "rdp") return;
        const notice = clipboardFilesNotice(e, locale(useLanguageStore.getState().lang));
        if (notice) toast(notice.kind, notice.text);
        return;
      }
      case "clipboardText":
        if (this.protocol === "vnc") void shell.clipboardWriteText(e.text).catch(ignore);
        return;
      case "closed":
        this.life.step(a, "ended");
        this.queue.clear();
        this.connectedId = null;
        a.sound?.close();
        a.sound = null;
        a.channel?.close();
        a.channel = null;
        this.update({
          status: e.error ? "error" : "closed",
          error: e.reason ?? undefined,
          errorKind: e.kind,
          sessionId: undefined,
        });
        return;
    }
  }

  // ---- input -------------------------------------------------------------------------------

  private push(event: InputEvent | null) {
    if (event) this.queue.push(event);
  }

  /** Keys and buttons: the user waits for what they do. */
  private pushNow(event: InputEvent | null) {
    if (event) this.queue.pushNow(event);
  }

  /** A key press; answers whether the page's default action is to be prevented. */
  keyDown(k: KeyInput): boolean {
    if (k.code === "F11") return false;
    if (this.connectedId === null) return true;
    if (this.protocol === "vnc") {
      this.pushNow(this.held.down(k.code, k.key));
      return true;
    }
    if (this.syncPending) {
      this.syncPending = false;
      this.push(syncEvent(k as LockState));
    }
    this.pushNow(rdpKeyEvent(k.code, k.key, true));
    return true;
  }

  keyUp(k: KeyInput): boolean {
    if (k.code === "F11") return false;
    if (this.connectedId === null) return true;
    if (this.protocol === "vnc") this.pushNow(this.held.up(k.code, k.key));
    else this.pushNow(rdpKeyEvent(k.code, k.key, false));
    return true;
  }

  focusGained(): void {
    this.syncPending = true;
  }

  focusLost(): void {
    if (this.protocol === "vnc") {
      for (const e of this.held.releaseAll()) this.push(e);
    } else this.push({ type: "releaseAll" });
  }

  pointerMove(x: number, y: number): void {
    if (this.protocol === "vnc") this.push({ type: "pointer", x, y, buttons: this.mask });
    else this.push({ type: "move", x, y });
  }

  /** `button` as the page numbers it, `buttons` the page's mask after the change. */
  pointerButton(x: number, y: number, button: number, buttons: number, down: boolean): void {
    if (down) this.life.current?.sound?.resume();
    if (this.protocol === "vnc") {
      this.mask = buttonMask(buttons);
      this.pushNow({ type: "pointer", x, y, buttons: this.mask });
    } else this.pushNow({ type: "button", x, y, button, down });
  }

  wheel(x: number, y: number, deltaX: number, deltaY: number, mode: DeltaMode): void {
    const events =
      this.protocol === "vnc"
        ? wheelEvents(x, y, this.mask, deltaX, deltaY)
        : rdpWheelEvents(x, y, deltaX, deltaY, mode);
    for (const e of events) this.push(e);
  }

  /** The desktop area changed size: after a quiet spell the remote desktop follows (RDP). */
  areaResized(): void {
    if (this.protocol !== "rdp") return;
    if (this.resizeTimer !== null) this.timers.clear(this.resizeTimer);
    this.resizeTimer = this.timers.set(() => {
      this.resizeTimer = null;
      this.requestSize();
    }, kResizeDelayMs);
  }

  private requestSize() {
    if (this.connectedId === null || !this.state.fit || !this.surface.visible()) return;
    const area = this.surface.areaSize();
    const want = wantedSize(area.width, area.height);
    const text = `${want.width}x${want.height}`;
    const d = this.state.desktop;
    if (d && d.width === want.width && d.height === want.height) return;
    if (text === this.lastRequested) return;
    this.lastRequested = text;
    this.push({ type: "resize", width: want.width, height: want.height });
  }

  // ---- toolbar ---------------------------------------------------------------------------

  ctrlAltDel(): void {
    if (this.connectedId === null) return;
    const events = this.protocol === "rdp" ? rdpCtrlAltDelEvents() : ctrlAltDelEvents();
    for (const e of events) this.queue.push(e);
    this.surface.focus();
  }

  toggleFit(): void {
    this.setState({ fit: !this.state.fit });
    if (this.state.fit) this.areaResized();
  }

  /** Types the local clipboard's text on the remote desktop. */
  async typeClipboard(): Promise<void> {
    const id = this.connectedId;
    if (id === null) return;
    let text: string | null;
    try {
      text = await shell.clipboardReadText();
    } catch {
      text = null;
    }
    if (!text) {
      toast("info", translateUi("A área de transferência está vazia."));
      return;
    }
    const events = this.protocol === "rdp" ? rdpTypeTextEvents(text) : typeTextEvents(text);
    this.queue.flush();
    for (let at = 0; at < events.length; at += kTypeSliceEvents) {
      if (this.connectedId !== id) return;
      await desktopInput(this.protocol, id, events.slice(at, at + kTypeSliceEvents)).catch(ignore);
      await this.sleep(kTypeSlicePauseMs);
    }
    if (this.connectedId === id) this.surface.focus();
  }

  /** Saves the desktop as a PNG file. */
  async snapshot(): Promise<void> {
    const tab = this.tab();
    if (!tab || !this.state.desktop || !commandsAvailable(["save_binary_file"])) return;
    const settings = useWorkspaceStore.getState().workspace?.settings?.snapshot ?? {};
    const dir =
      typeof settings.defaultDir === "string" && settings.defaultDir ? settings.defaultDir : null;
    const name = snapshotFileName(tabTitle(tab));
    let base64: string;
    try {
      base64 = await this.surface.pngBase64();
    } catch (error) {
      toast("error", translateUi("Não foi possível salvar: {erro}", { erro: errorText(error) }));
      return;
    }
    try {
      const path =
        dir && settings.alwaysUseDefault === true
          ? joinPath(dir, name)
          : await shell.dialogSave({
              title: translateUi("Salvar imagem da área de trabalho"),
              defaultPath: dir ? joinPath(dir, name) : name,
              filters: [{ name: translateUi("PNG"), extensions: ["png"] }],
            });
      if (!path) return;
      await saveBinaryFile(path, base64);
      toast("success", translateUi("Imagem salva: {caminho}", { caminho: path }));
    } catch (error) {
      toast("error", translateUi("Não foi possível salvar: {erro}", { erro: errorText(error) }));
    }
  }
}
