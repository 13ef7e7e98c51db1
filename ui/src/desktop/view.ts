// The desktop area of one RDP or VNC tab, kept for the tab's whole life: the canvas, its
// input wiring and the session. The pane may mount and unmount it; the picture stays.
import { type DesktopProtocol, desktopSurface } from "../ipc/desktop";
import { tabViews } from "../tabs/session/views";
import { useTabStore } from "../tabs/tabStore";
import { desktopPoint } from "./geometry";
import type { DeltaMode } from "./rdpInput";
import { DesktopSession, type KeyInput, type Surface } from "./session";
import { canvasPngBase64 } from "./snapshot";
import { WindowPicture } from "./windowPicture";

/** A pointer shape as a CSS cursor: the RGBA pixels as a PNG with the hotspot. */
function cursorCss(w: number, h: number, hx: number, hy: number, pixels: Uint8Array) {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const ctx = c.getContext("2d");
  if (!ctx) return null;
  ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels), w, h), 0, 0);
  const url = c.toDataURL("image/png");
  if (!url.startsWith("data:image/png")) return null;
  return `url(${url}) ${Math.min(hx, w - 1)} ${Math.min(hy, h - 1)}, default`;
}

const keyInput = (e: KeyboardEvent): KeyInput => ({
  code: e.code,
  key: e.key,
  caps: e.getModifierState?.("CapsLock") === true,
  num: e.getModifierState?.("NumLock") === true,
  scroll: e.getModifierState?.("ScrollLock") === true,
});

export class DesktopView {
  readonly tabId: string;
  readonly element: HTMLDivElement;
  readonly canvas: HTMLCanvasElement;
  readonly session: DesktopSession;
  /** The picture as the window draws it over the canvas, while the pane lets it. */
  readonly picture: WindowPicture;
  private ctx: CanvasRenderingContext2D | null = null;
  private resizeObserver: ResizeObserver | null = null;
  private readonly stops: Array<() => void> = [];
  private disposed = false;

  constructor(tabId: string, protocol: DesktopProtocol) {
    this.tabId = tabId;
    this.element = document.createElement("div");
    this.element.className = "desktop-area fit";
    this.element.tabIndex = 0;
    this.element.dataset.desktopFor = tabId;
    this.canvas = document.createElement("canvas");
    this.canvas.className = "desktop-canvas";
    this.canvas.width = 0;
    this.canvas.height = 0;
    this.element.appendChild(this.canvas);
    this.session = new DesktopSession(tabId, protocol, this.surface());
    this.picture = new WindowPicture({
      sessionId: () => this.session.sessionId,
      area: () => this.areaInside(),
      canvas: () => (this.canvas.isConnected ? this.canvas.getBoundingClientRect() : null),
      pictureSize: () => ({ width: this.canvas.width, height: this.canvas.height }),
      keys: () => document.activeElement === this.element && !this.session.viewOnly,
      send: (id, place, keys) => desktopSurface(protocol, id, place, keys),
      drawingChanged: (drawing) => {
        this.element.dataset.picture = drawing ? "window" : "canvas";
      },
    });
    this.element.dataset.picture = "canvas";
    this.wire();
    this.stops.push(
      useTabStore.subscribe((now, before) => {
        if (now.tabs !== before.tabs && this.element.isConnected) this.session.sync();
      }),
      this.session.subscribe(() => {
        this.element.classList.toggle("fit", this.session.view.fit);
      }),
    );
  }

  private surface(): Surface {
    const canvas = this.canvas;
    const context = () => {
      this.ctx ??= canvas.getContext("2d", { alpha: true });
      return this.ctx;
    };
    return {
      setSize: (w, h) => {
        if (canvas.width !== w || canvas.height !== h) {
          canvas.width = w;
          canvas.height = h;
          this.ctx = null;
          this.picture.place();
        }
      },
      drawBitmap: (x, y, w, h, pixels) => {
        // A view into the message: the pixels are drawn without a copy.
        const data = new Uint8ClampedArray(
          pixels.buffer as ArrayBuffer,
          pixels.byteOffset,
          pixels.byteLength,
        );
        context()?.putImageData(new ImageData(data, w, h), x, y);
        this.picture.bitmapDrawn(x, y, w, h);
      },
      pointerCursor: (w, h, hx, hy, pixels) => {
        try {
          return cursorCss(w, h, hx, hy, pixels);
        } catch {
          return null;
        }
      },
      setCursor: (css) => {
        canvas.style.cursor = css;
      },
      focus: () => this.element.focus({ preventScroll: true }),
      areaSize: () => ({ width: this.element.clientWidth, height: this.element.clientHeight }),
      visible: () =>
        this.element.isConnected &&
        this.element.clientWidth > 0 &&
        this.element.clientHeight > 0 &&
        this.element.closest("[hidden]") === null,
      pngBase64: () => this.picture.withCanvas(() => canvasPngBase64(canvas)),
    };
  }

  /** The desktop area's box without its scroll bars: the window's picture leaves them free. */
  private areaInside(): DOMRect | null {
    const el = this.element;
    if (!el.isConnected) return null;
    const r = el.getBoundingClientRect();
    return new DOMRect(
      r.left + el.clientLeft,
      r.top + el.clientTop,
      el.clientWidth,
      el.clientHeight,
    );
  }

  private point(e: MouseEvent) {
    const r = this.canvas.getBoundingClientRect();
    const { width, height } = this.canvas;
    return desktopPoint(e.clientX, e.clientY, r, width, height, this.picture.drawing);
  }

  private wire() {
    const el = this.element;
    const s = this.session;
    const on = <K extends keyof HTMLElementEventMap>(
      target: HTMLElement,
      type: K,
      fn: (e: HTMLElementEventMap[K]) => void,
      options?: AddEventListenerOptions,
    ) => {
      target.addEventListener(type, fn as EventListener, options);
      this.stops.push(() => target.removeEventListener(type, fn as EventListener, options));
    };
    on(el, "keydown", (e) => {
      if (!s.keyDown(keyInput(e))) return;
      e.preventDefault();
      e.stopPropagation();
    });
    on(el, "keyup", (e) => {
      if (!s.keyUp(keyInput(e))) return;
      e.preventDefault();
      e.stopPropagation();
    });
    // The window takes the keys of a focused tab whose picture it draws: told at once, so a
    // key typed after the focus moved goes where the focus went.
    on(el, "focus", () => {
      s.focusGained();
      this.picture.place();
    });
    on(el, "blur", () => {
      s.focusLost();
      this.picture.place();
    });
    on(el, "contextmenu", (e) => e.preventDefault());
    on(el, "scroll", () => this.picture.place(), { passive: true });
    const c = this.canvas;
    on(c, "pointermove", (e) => {
      const p = this.point(e);
      s.pointerMove(p.x, p.y);
    });
    on(c, "pointerdown", (e) => {
      e.preventDefault();
      el.focus({ preventScroll: true });
      try {
        c.setPointerCapture(e.pointerId);
      } catch {
        // the pointer is gone already
      }
      const p = this.point(e);
      s.pointerButton(p.x, p.y, e.button, e.buttons, true);
    });
    on(c, "pointerup", (e) => {
      const p = this.point(e);
      s.pointerButton(p.x, p.y, e.button, e.buttons, false);
    });
    on(
      c,
      "wheel",
      (e) => {
        e.preventDefault();
        const p = this.point(e);
        s.wheel(p.x, p.y, e.deltaX, e.deltaY, e.deltaMode as DeltaMode);
      },
      { passive: false },
    );
  }

  /** Puts the area into `host`; the first time also starts the session. */
  attach(host: HTMLElement) {
    if (this.disposed) return;
    host.appendChild(this.element);
    this.resizeObserver?.disconnect();
    if (typeof ResizeObserver !== "undefined") {
      this.resizeObserver = new ResizeObserver(() => {
        this.session.areaResized();
        this.picture.place();
      });
      this.resizeObserver.observe(this.element);
    }
    this.session.sync();
  }

  detach(host: HTMLElement) {
    this.picture.setWanted(false);
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    if (this.element.parentElement === host) host.removeChild(this.element);
  }

  focus() {
    this.element.focus({ preventScroll: true });
  }

  /** The pane's word on whether the window may draw the picture; placed again either way. */
  setPictureWanted(wanted: boolean) {
    if (!this.disposed) this.picture.setWanted(wanted);
  }

  dispose() {
    if (this.disposed) return;
    this.disposed = true;
    this.picture.setWanted(false);
    this.session.dispose();
    this.stops.forEach((stop) => stop());
    this.resizeObserver?.disconnect();
    this.element.remove();
  }
}

// ---- the views of the open tabs ------------------------------------------------------------

const views = tabViews(
  (tabId: string, protocol: DesktopProtocol) => new DesktopView(tabId, protocol),
);

export const desktopView = (tabId: string, protocol: DesktopProtocol): DesktopView =>
  views.open(tabId, protocol);

export const findDesktopView = (tabId: string) => views.find(tabId);
