// The desktop's picture drawn by the window itself, over the canvas: the bitmaps then skip the
// page altogether, which is what lets a desktop tab keep pace with a native viewer. The canvas
// stays where it is and keeps taking the pointer and the keys; while anything of the page's own
// is drawn over the tab, or the tab is not in sight, the canvas shows the picture again.
import type { PageBox } from "../ipc/desktop";

export interface WindowPictureHost {
  /** The session the picture belongs to, while it is connected. */
  sessionId(): string | null;
  /** The desktop area (what is in sight) and the canvas (where the picture lies). */
  area(): DOMRect | null;
  canvas(): DOMRect | null;
  /** The picture's size in desktop pixels; 0 before it has one. */
  pictureSize(): { width: number; height: number };
  /**
   * Whether the tab has the keyboard: while the window draws the picture it then hands the
   * session the keys itself, sparing each the round trip through the page.
   */
  keys?(): boolean;
  /** Asks the window; null hands the picture back to the canvas. Answers whether it draws. */
  send(
    sessionId: string,
    place: { area: PageBox; picture: PageBox } | null,
    keys: boolean,
  ): Promise<boolean>;
  /** Told whenever the window starts or stops drawing the picture, as far as it has answered. */
  drawingChanged?(drawing: boolean): void;
}

const box = (r: DOMRect): PageBox => ({ x: r.left, y: r.top, width: r.width, height: r.height });

function intersect(a: DOMRect, b: DOMRect): PageBox | null {
  const x = Math.max(a.left, b.left);
  const y = Math.max(a.top, b.top);
  const right = Math.min(a.right, b.right);
  const bottom = Math.min(a.bottom, b.bottom);
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}

export class WindowPicture {
  private wanted = false;
  /** The session the window was last asked to draw, and where. */
  private shownFor: string | null = null;
  private shownKey = "";
  /** The window has answered that it draws the picture (for `shownFor`). */
  private confirmed = false;
  private readonly waiters: Array<() => void> = [];

  constructor(private readonly host: WindowPictureHost) {}

  /** Whether the window may draw the picture now (the pane says: shown, in sight, uncovered). */
  setWanted(wanted: boolean): void {
    this.wanted = wanted;
    this.place();
  }

  /** Whether the window draws the picture (so the canvas's pixels are not the latest). */
  get drawing(): boolean {
    return this.shownFor !== null;
  }

  /** Measures again and tells the window when anything changed. */
  place(): void {
    const id = this.host.sessionId();
    const where = this.wanted && id !== null ? this.measure() : null;
    if (this.shownFor !== null && (where === null || this.shownFor !== id)) {
      const was = this.shownFor;
      this.shownFor = null;
      this.shownKey = "";
      this.confirm(false);
      void this.host.send(was, null, false).catch(() => undefined);
    }
    if (where === null || id === null) return;
    const keys = this.host.keys?.() ?? false;
    const key = JSON.stringify({ where, keys });
    if (this.shownFor === id && key === this.shownKey) return;
    this.shownFor = id;
    this.shownKey = key;
    void this.host.send(id, where, keys).then(
      (drawn) => {
        if (this.shownFor !== id || this.shownKey !== key) return;
        // The window would not (the session has just ended): the canvas goes on drawing.
        if (!drawn) this.shownFor = null;
        this.confirm(drawn);
      },
      () => {
        if (this.shownFor !== id || this.shownKey !== key) return;
        this.shownFor = null;
        this.confirm(false);
      },
    );
  }

  private confirm(drawing: boolean): void {
    if (this.confirmed === drawing) return;
    this.confirmed = drawing;
    this.host.drawingChanged?.(drawing);
  }

  /**
   * Hands the picture back to the canvas until `use` has run on it: the window sends the whole
   * picture to the canvas first, and `pictureDrawn` says when it has arrived.
   */
  async withCanvas<T>(use: () => T, waitMs = 3000): Promise<T> {
    if (!this.drawing) return use();
    const arrived = new Promise<void>((resolve) => {
      this.waiters.push(resolve);
      setTimeout(resolve, waitMs);
    });
    const wanted = this.wanted;
    this.setWanted(false);
    await arrived;
    try {
      return use();
    } finally {
      this.setWanted(wanted);
    }
  }

  /** A bitmap was drawn on the canvas at (x, y), w × h. */
  bitmapDrawn(x: number, y: number, w: number, h: number): void {
    if (this.waiters.length === 0) return;
    const size = this.host.pictureSize();
    if (x !== 0 || y !== 0 || w !== size.width || h !== size.height) return;
    for (const resolve of this.waiters.splice(0)) resolve();
  }

  private measure(): { area: PageBox; picture: PageBox } | null {
    const area = this.host.area();
    const canvas = this.host.canvas();
    const size = this.host.pictureSize();
    if (!area || !canvas || size.width === 0 || size.height === 0) return null;
    const inSight = intersect(area, canvas);
    return inSight ? { area: inSight, picture: box(canvas) } : null;
  }
}
