// The emulator of one terminal tab and everything attached to it, kept for the tab's whole
// life: the page may mount and unmount its pane (StrictMode does, twice), the session and
// the scrollback stay.
import { FitAddon } from "@xterm/addon-fit";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { type IDisposable, Terminal } from "@xterm/xterm";
import { translateUi } from "../i18n/translate";
import { shell } from "../ipc/shell";
import { type Tab, useTabStore } from "../tabs/tabStore";
import { tabViews } from "../tabs/session/views";
import { tabConnection } from "../tabs/store/view";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { bufferText } from "./bufferText";
import { toggleCommandPanel } from "./commandPanel";
import { binaryBytes, keyAction, mouseAction, textBytes } from "./input";
import { osc7Path } from "./osc7";
import { usePaneUi } from "./paneStore";
import type { SessionRecorder } from "./recorder";
import { TerminalSession } from "./session";
import { watchTerminalCaret } from "./caretHold";
import { CursorBlink } from "./cursorBlink";
import { drawPendingRows } from "./drawNow";
import { loadDrawing, useDrawing } from "../shell/drawing";
import { GpuRenderer, loadWebglAddon } from "./webgl";
import { cursorBlinks, emulatorOptions, paneSettings } from "./settings";
import { terminalTools } from "./tools";
import { TerminalSearch } from "./terminalSearch";

const ignore = () => undefined;
const kCopyOnSelectDelayMs = 120;

export class TerminalView {
  readonly tabId: string;
  readonly term: Terminal;
  readonly search: TerminalSearch;
  readonly element: HTMLDivElement;
  readonly session: TerminalSession;
  recorder: SessionRecorder | null = null;
  private readonly fit = new FitAddon();
  private opened = false;
  private resizeObserver: ResizeObserver | null = null;
  private readonly stops: Array<() => void> = [];
  private selectionTimer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;
  private readonly blink: CursorBlink;
  private readonly gpu: GpuRenderer;

  constructor(tabId: string) {
    this.tabId = tabId;
    this.element = document.createElement("div");
    this.element.className = "terminal-host";
    this.element.dataset.terminalFor = tabId;
    // Which renderer draws, for a look from outside the page's code.
    this.gpu = new GpuRenderer(loadWebglAddon, (state) => {
      this.element.dataset.renderer = state;
    });
    this.element.dataset.renderer = this.gpu.state;
    // What the tab's buffer holds, for a look from outside the page's code (end-to-end runs).
    Object.defineProperty(this.element, "terminalText", { get: () => this.text() });
    const settings = paneSettings(this.node());
    this.term = new Terminal({ ...emulatorOptions(settings.terminal), allowProposedApi: true });
    this.blink = new CursorBlink(this.element);
    watchTerminalCaret();
    this.blink.setEnabled(cursorBlinks(settings.terminal));
    this.term.loadAddon(this.fit);
    this.search = new TerminalSearch(this.term);
    this.term.loadAddon(
      new WebLinksAddon(
        (event, uri) => {
          if (event.ctrlKey || event.metaKey) void shell.open(uri).catch(ignore);
        },
        {
          hover: () => {
            this.element.title = translateUi("Ctrl+clique para abrir o link");
          },
          leave: () => {
            this.element.removeAttribute("title");
          },
        },
      ),
    );
    const view = this;
    this.session = new TerminalSession(
      tabId,
      {
        write: (data, parsed) => this.term.write(data, parsed),
        drawNow: () => drawPendingRows(this.term),
        get cols() {
          return view.term.cols;
        },
        get rows() {
          return view.term.rows;
        },
      },
      {
        onOutput: (block) => this.recorder?.output(block),
        note: (text) => this.recorder?.note(text),
      },
    );
    this.wireTerminal();
    this.stops.push(
      useTabStore.subscribe((now, before) => {
        if (now.tabs !== before.tabs && this.opened) this.session.sync();
      }),
      useWorkspaceStore.subscribe((now, before) => {
        if (now.workspace?.settings !== before.workspace?.settings) this.applySettings();
      }),
    );
  }

  private node() {
    const tab = useTabStore.getState().tabs.find((t) => t.id === this.tabId);
    return tab ? tabConnection(tab) : undefined;
  }
  tab(): Tab | undefined {
    return useTabStore.getState().tabs.find((t) => t.id === this.tabId);
  }

  private wireTerminal() {
    const t = this.term;
    const d: IDisposable[] = [
      t.onData((data) => this.session.input(textBytes(data))),
      t.onBinary((data) => this.session.input(binaryBytes(data))),
      t.onResize(({ cols, rows }) => this.session.resize(cols, rows)),
      t.onSelectionChange(() => this.selectionChanged()),
      t.onRender(() => this.blink.touch()),
      t.parser.registerOscHandler(7, (data) => {
        const path = osc7Path(data);
        if (path !== null) this.session.reportCwd(path);
        return true;
      }),
    ];
    this.stops.push(() => d.forEach((x) => x.dispose()));
    t.attachCustomKeyEventHandler((e) => {
      const action = keyAction(e);
      if (!action) return true;
      if (action === "window") return false; // the window's full-screen key
      if (e.type === "keydown") {
        e.preventDefault();
        const tools = terminalTools(this);
        if (action === "copy") tools.copySelection();
        else if (action === "paste") tools.paste();
        else if (action === "snapshot") void tools.snapshot();
        else if (action === "search") usePaneUi.getState().setSearch(this.tabId, true);
        else if (action === "commands") {
          const tab = useTabStore.getState().tabs.find((t) => t.id === this.tabId);
          toggleCommandPanel(tab ? tabConnection(tab) : undefined);
        }
      }
      return false;
    });
    // Right and middle buttons follow the mouse settings; the emulator's helper text area
    // must not get the page's own menu or a primary-selection paste.
    const onContextMenu = (e: MouseEvent) => {
      e.preventDefault();
      e.stopPropagation();
      this.mouse(2);
    };
    const onMouseDown = (e: MouseEvent) => {
      if (e.button !== 1) return;
      e.preventDefault();
      this.mouse(1);
    };
    const stopMiddle = (e: MouseEvent) => e.button === 1 && e.preventDefault();
    this.element.addEventListener("contextmenu", onContextMenu, true);
    this.element.addEventListener("mousedown", onMouseDown, true);
    this.element.addEventListener("mouseup", stopMiddle, true);
    this.element.addEventListener("auxclick", stopMiddle, true);
    const onFocusIn = () => this.blink.setFocused(true);
    const onFocusOut = () => this.blink.setFocused(false);
    this.element.addEventListener("focusin", onFocusIn);
    this.element.addEventListener("focusout", onFocusOut);
    this.stops.push(() => {
      this.element.removeEventListener("focusin", onFocusIn);
      this.element.removeEventListener("focusout", onFocusOut);
      this.element.removeEventListener("contextmenu", onContextMenu, true);
      this.element.removeEventListener("mousedown", onMouseDown, true);
      this.element.removeEventListener("mouseup", stopMiddle, true);
      this.element.removeEventListener("auxclick", stopMiddle, true);
    });
  }

  private mouse(button: number) {
    const settings = paneSettings(this.node()).terminal;
    const action = mouseAction(button, settings, this.term.hasSelection());
    const tools = terminalTools(this);
    if (action === "copy") {
      tools.copySelection();
      this.term.clearSelection();
    } else if (action === "paste") tools.paste();
  }

  private selectionChanged() {
    if (paneSettings(this.node()).terminal.copyOnSelect !== true) return;
    if (this.selectionTimer) clearTimeout(this.selectionTimer);
    this.selectionTimer = setTimeout(() => {
      this.selectionTimer = null;
      if (this.term.hasSelection()) terminalTools(this).copySelection();
    }, kCopyOnSelectDelayMs);
  }

  /** Settings changed: the open emulator follows at once. */
  applySettings() {
    if (this.disposed) return;
    const settings = paneSettings(this.node());
    const o = emulatorOptions(settings.terminal);
    const t = this.term;
    t.options.fontFamily = o.fontFamily;
    t.options.fontSize = o.fontSize;
    t.options.lineHeight = o.lineHeight;
    t.options.cursorStyle = o.cursorStyle;
    t.options.cursorBlink = o.cursorBlink;
    this.blink.setEnabled(cursorBlinks(settings.terminal));
    t.options.scrollback = o.scrollback;
    t.options.theme = o.theme;
    if (this.opened) this.followGpu();
    this.refit();
  }

  /** Puts the emulator into `host`; the first time also opens it and starts the session. */
  attach(host: HTMLElement) {
    if (this.disposed) return;
    host.appendChild(this.element);
    if (!this.opened) {
      this.term.open(this.element);
      this.opened = true;
      this.followGpu();
      terminalTools(this).recordIfAutomatic();
    }
    this.resizeObserver?.disconnect();
    this.resizeObserver = new ResizeObserver(() => this.refit());
    this.resizeObserver.observe(host);
    this.refit();
    this.session.sync();
  }

  // WebGL only where the window is composited (chosen at start-up, shell/window_shell) and
  // the "gpu" setting is on now: in a view that is not, a WebGL canvas does not show.
  private followGpu() {
    const on = paneSettings(this.node()).terminal.gpu !== false;
    const known = useDrawing.getState().drawing;
    if (known) {
      void this.gpu.want(this.term, on && known.webgl);
      return;
    }
    void loadDrawing().then((drawing) => {
      if (!this.disposed && drawing) this.followGpu();
    });
  }

  detach(host: HTMLElement) {
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    if (this.element.parentElement === host) host.removeChild(this.element);
  }

  refit() {
    const host = this.element.parentElement;
    if (!this.opened || !host || host.clientWidth === 0 || host.clientHeight === 0) return;
    try {
      this.fit.fit();
    } catch {
      // not laid out yet
    }
  }

  focus() {
    this.term.focus();
  }

  text(): string {
    return bufferText(this.term.buffer.active);
  }

  dispose() {
    if (this.disposed) return;
    this.disposed = true;
    if (this.selectionTimer) clearTimeout(this.selectionTimer);
    this.session.dispose();
    void this.recorder?.stop();
    this.recorder = null;
    this.stops.forEach((s) => s());
    this.blink.dispose();
    this.search.dispose();
    this.resizeObserver?.disconnect();
    this.gpu.dispose();
    this.term.dispose();
    this.element.remove();
  }
}

// ---- the views of the open tabs ------------------------------------------------------------

const views = tabViews((tabId: string) => new TerminalView(tabId));

export const terminalView = (tabId: string): TerminalView => views.open(tabId);
export const findTerminalView = (tabId: string) => views.find(tabId);

/** The view of the active tab when it is a terminal. */
export function activeTerminalView(): TerminalView | undefined {
  const s = useTabStore.getState();
  const tab = s.tabs.find((t) => t.id === s.activeId);
  return tab?.kind === "terminal" ? views.find(tab.id) : undefined;
}
