// Reading the messages of a desktop session's byte channel. Byte 0 is the kind; kinds 2 to 4
// carry four little-endian u16 after it and their payload from byte 9. Anything that does not
// fit the layout is dropped here, so the tab never draws from a short or lying frame.
import { type ErrorKind, readErrorKind } from "../ipc/invoke";

export const kHeaderBytes = 9;

export type DesktopEvent =
  | { type: "connected"; width: number; height: number }
  | { type: "resized"; width: number; height: number }
  | { type: "pointerDefault" }
  | { type: "pointerHidden" }
  | { type: "clipboardReady" }
  | { type: "clipboardFiles"; state: string; count: number; bytes: number; message?: string }
  | { type: "clipboardText"; text: string }
  | { type: "closed"; reason: string | null; error: boolean; kind: ErrorKind };

export type DesktopMessage =
  | { kind: "event"; event: DesktopEvent }
  /** `pixels` is a view into the message, width × height × 4 RGBA bytes. */
  | { kind: "bitmap"; x: number; y: number; width: number; height: number; pixels: Uint8Array }
  | {
      kind: "pointer";
      width: number;
      height: number;
      hotX: number;
      hotY: number;
      pixels: Uint8Array;
    }
  /** `samples` holds every whole 16-bit sample; a trailing odd byte is left out. */
  | { kind: "audio"; rate: number; channels: number; samples: Int16Array };

const isU16 = (v: unknown): v is number =>
  typeof v === "number" && Number.isInteger(v) && v >= 0 && v <= 0xffff;
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0;

/** One event from its JSON text; null when it is not one the tab knows. */
export function readEvent(text: string): DesktopEvent | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  switch (o.type) {
    case "connected":
    case "resized":
      if (!isU16(o.width) || !isU16(o.height)) return null;
      return { type: o.type, width: o.width, height: o.height };
    case "pointerDefault":
    case "pointerHidden":
    case "clipboardReady":
      return { type: o.type };
    case "clipboardFiles": {
      if (typeof o.state !== "string" || !isCount(o.count) || !isCount(o.bytes)) return null;
      const e: DesktopEvent = {
        type: "clipboardFiles",
        state: o.state,
        count: o.count,
        bytes: o.bytes,
      };
      if (typeof o.message === "string") e.message = o.message;
      return e;
    }
    case "clipboardText":
      return typeof o.text === "string" ? { type: "clipboardText", text: o.text } : null;
    case "closed":
      if (o.reason !== null && typeof o.reason !== "string") return null;
      return {
        type: "closed",
        reason: o.reason ?? null,
        error: o.error === true,
        kind: readErrorKind(o.kind),
      };
    default:
      return null;
  }
}

const kUtf8 = new TextDecoder("utf-8", { fatal: true });

/** One channel message; null for anything the tab ignores. */
export function readDesktopMessage(bytes: Uint8Array): DesktopMessage | null {
  if (bytes.byteLength === 0) return null;
  const kind = bytes[0];
  if (kind === 1) {
    let text: string;
    try {
      text = kUtf8.decode(bytes.subarray(1));
    } catch {
      return null;
    }
    const event = readEvent(text);
    return event ? { kind: "event", event } : null;
  }
  if (kind !== 2 && kind !== 3 && kind !== 4) return null;
  if (bytes.byteLength < kHeaderBytes) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const a = view.getUint16(1, true);
  const b = view.getUint16(3, true);
  const c = view.getUint16(5, true);
  const d = view.getUint16(7, true);
  const payload = bytes.subarray(kHeaderBytes);
  if (kind === 4) {
    const count = payload.byteLength >> 1;
    const samples = new Int16Array(count);
    const pv = new DataView(payload.buffer, payload.byteOffset, count * 2);
    for (let i = 0; i < count; i++) samples[i] = pv.getInt16(i * 2, true);
    return { kind: "audio", rate: a, channels: b, samples };
  }
  // Bitmap: x, y, width, height; pointer: width, height, hotspot.
  const [w, h] = kind === 2 ? [c, d] : [a, b];
  if (payload.byteLength !== w * h * 4) return null;
  if (kind === 2) return { kind: "bitmap", x: a, y: b, width: w, height: h, pixels: payload };
  return { kind: "pointer", width: w, height: h, hotX: c, hotY: d, pixels: payload };
}
