// A PNG picture of a terminal's visible rows, drawn from its buffer with its own colours and
// font at twice the pixel size (the renderer's canvas may be a GPU one, or none at all).
import type { IBufferCell, ITheme, Terminal } from "@xterm/xterm";
import { kAnsiColorKeys } from "../settings/model/themes";

export const kSnapshotScale = 2;
export const kSnapshotMargin = 12;

const hex = (n: number) => `#${(n & 0xffffff).toString(16).padStart(6, "0")}`;

/** The 256-colour palette: the theme's 16, the 6×6×6 cube and the grey ramp. */
export function paletteColor(theme: ITheme, index: number): string {
  if (index < 16) return theme[kAnsiColorKeys[index] as keyof ITheme] as string;
  if (index < 232) {
    const i = index - 16;
    const level = (v: number) => (v === 0 ? 0 : 55 + v * 40);
    const r = level(Math.floor(i / 36));
    const g = level(Math.floor(i / 6) % 6);
    const b = level(i % 6);
    return hex((r << 16) | (g << 8) | b);
  }
  const v = 8 + (index - 232) * 10;
  return hex((v << 16) | (v << 8) | v);
}

function cellColors(cell: IBufferCell, theme: ITheme): { fg: string; bg: string | null } {
  const defFg = theme.foreground ?? "#ffffff";
  const defBg = theme.background ?? "#000000";
  let fg = cell.isFgRGB()
    ? hex(cell.getFgColor())
    : cell.isFgPalette()
      ? paletteColor(theme, cell.getFgColor())
      : defFg;
  let bg: string | null = cell.isBgRGB()
    ? hex(cell.getBgColor())
    : cell.isBgPalette()
      ? paletteColor(theme, cell.getBgColor())
      : null;
  if (cell.isInverse()) {
    const f = fg;
    fg = bg ?? defBg;
    bg = f;
  }
  return { fg, bg };
}

/** The PNG's base64 text; throws when the page cannot draw. */
export function snapshotBase64(term: Terminal): string {
  const o = term.options;
  const theme = o.theme ?? {};
  const scale = kSnapshotScale;
  const fontSize = (o.fontSize ?? 14) * scale;
  const family = o.fontFamily ?? "monospace";
  const canvas = document.createElement("canvas");
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("canvas 2d");
  ctx.font = `${fontSize}px ${family}`;
  const cellW = Math.max(1, Math.ceil(ctx.measureText("W").width));
  const cellH = Math.max(1, Math.ceil(fontSize * (o.lineHeight ?? 1)));
  const margin = kSnapshotMargin * scale;
  canvas.width = term.cols * cellW + 2 * margin;
  canvas.height = term.rows * cellH + 2 * margin;

  ctx.fillStyle = theme.background ?? "#000000";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.textBaseline = "middle";
  const buffer = term.buffer.active;
  let cell: IBufferCell | undefined;
  for (let row = 0; row < term.rows; row++) {
    const line = buffer.getLine(buffer.viewportY + row);
    if (!line) continue;
    const y = margin + row * cellH;
    for (let x = 0; x < term.cols; x++) {
      cell = line.getCell(x, cell);
      if (!cell || cell.getWidth() === 0) continue;
      const width = cell.getWidth() * cellW;
      const { fg, bg } = cellColors(cell, theme);
      if (bg) {
        ctx.fillStyle = bg;
        ctx.fillRect(margin + x * cellW, y, width, cellH);
      }
      const chars = cell.getChars();
      if (!chars || chars === " " || cell.isInvisible()) continue;
      ctx.font =
        `${cell.isItalic() ? "italic " : ""}${cell.isBold() ? "bold " : ""}` +
        `${fontSize}px ${family}`;
      ctx.globalAlpha = cell.isDim() ? 0.5 : 1;
      ctx.fillStyle = fg;
      ctx.fillText(chars, margin + x * cellW, y + cellH / 2);
      ctx.globalAlpha = 1;
    }
  }
  const url = canvas.toDataURL("image/png");
  const comma = url.indexOf(",");
  if (!url.startsWith("data:image/png") || comma < 0) throw new Error("PNG");
  return url.slice(comma + 1);
}
