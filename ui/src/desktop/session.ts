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
import { type DesktopProtocol, desktopClose, desktopInput, kDesktopCommands } from "../ipc/desktop";
import { type ErrorKind, errorKind, errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { toast } from "../shell/uiStore";
import { type AttemptMark, TabAttempts } from "../tabs/session/attempts";
import { TabSession, failureText, kWindowTimers } from "../tabs/session/tabSession";
import { tabTitle, useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { wantedSize } from "./geometry";
import { type InputEvent, type InputQueue, type Timers, createInputQueue } from "./inputQueue";
import {
  type DesktopInput,
  type DesktopKind,
  type InputSink,
  type KeyInput,
  desktopKind,
} from "./kinds";
import { type DesktopEvent, type DesktopMessage, readDesktopMessage } from "./messages";
import type { DeltaMode } from "./rdpInput";
import { joinPath, snapshotFileName } from "./snapshot";
import { type AudioSink, SoundPlayer } from "./sound";

export type { KeyInput };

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

interface Attempt {
  sessionId: string;
  channel: Channel<Uint8Array> | null;
  sound: SoundPlayer | null;
}
type Live = Attempt & AttemptMark;

export class DesktopSession extends TabSession<DesktopViewState> {
  readonly protocol: DesktopProtocol;
  readonly kind: DesktopKind;
  private readonly surface: Surface;
  private readonly timers: Timers;
  private readonly makeSound: (() => AudioSink | null) | undefined;
  private readonly nextFrame: (fn: () => void) => void;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly life = new TabAttempts<Attempt>();
  private disposed = false;
  private readonly queue: InputQueue;
  private readonly input: DesktopInput;
  private readonly sink: InputSink = {
    push: (event) => this.push(event),
    pushNow: (event) => this.pushNow(event),
  };
  private lastRequested = "";
  private resizeTimer: unknown = null;

  constructor(tabId: string, protocol: DesktopProtocol, surface: Surface, o: SessionOptions = {}) {
    super(tabId, { desktop: null, fit: true, clipboardReady: false, unavailable: false });
    this.protocol = protocol;
    this.kind = desktopKind(protocol);
    this.input = this.kind.input();
    this.surface = surface;
    this.timers = o.timers ?? kWindowTimers;
    this.makeSound = o.sound;
    this.nextFrame = o.nextFrame ?? ((fn) => void requestAnimationFrame(fn));
    this.sleep = o.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms)));
    this.queue = createInputQueue(
      () => this.connectedId,
      (id, events) => void desktopInput(this.protocol, id, events).catch(ignore),
      this.kind.merge,
      this.timers,
    );
  }

  // ---- state for the pane -------------------------------------------------------------

  get viewOnly(): boolean {
    return this.kind.viewOnly(this.node());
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
    const part = this.kind.part(node);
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
    this.input.reset();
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
      await this.kind.open(common, node, () => this.surface.areaSize(), a.channel);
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
    this.input.reset();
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
        if (!this.kind.sound(this.node())) return;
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
        if (this.kind.sharesClipboard) this.setState({ clipboardReady: true });
        return;
      case "clipboardFiles": {
        const notice = this.kind.filesNotice(e, locale(useLanguageStore.getState().lang));
        if (notice) toast(notice.kind, notice.text);
        return;
      }
      case "clipboardText":
        if (this.kind.takesRemoteText) void shell.clipboardWriteText(e.text).catch(ignore);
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
    this.input.keyDown(k, this.sink);
    return true;
  }

  keyUp(k: KeyInput): boolean {
    if (k.code === "F11") return false;
    if (this.connectedId === null) return true;
    this.input.keyUp(k, this.sink);
    return true;
  }

  focusGained(): void {
    this.input.focusGained();
  }

  focusLost(): void {
    this.input.focusLost(this.sink);
  }

  pointerMove(x: number, y: number): void {
    this.input.move(x, y, this.sink);
  }

  /** `button` as the page numbers it, `buttons` the page's mask after the change. */
  pointerButton(x: number, y: number, button: number, buttons: number, down: boolean): void {
    if (down) this.life.current?.sound?.resume();
    this.input.button(x, y, button, buttons, down, this.sink);
  }

  wheel(x: number, y: number, deltaX: number, deltaY: number, mode: DeltaMode): void {
    this.input.wheel(x, y, deltaX, deltaY, mode, this.sink);
  }

  /** The desktop area changed size: after a quiet spell the remote desktop follows (RDP). */
  areaResized(): void {
    if (!this.kind.followsArea) return;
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
    const events = this.kind.ctrlAltDel();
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
    const events = this.kind.typeText(text);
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
