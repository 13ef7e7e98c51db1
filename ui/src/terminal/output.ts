// The one place that knows how a terminal session's output travels from the back end: a byte
// channel whose messages are one tag byte and a body, the output as it came (tag 0) or the
// "closed" message as JSON text (tag 1), so no output is ever base64 inside page script. The
// JSON form ("data" in base64, then "closed") is still read for back ends that send it.
import { type ChannelFailure, byteChannel } from "../ipc/channel";

export interface TerminalOutput {
  /** Raw output bytes, in order. */
  onData(bytes: Uint8Array): void;
  /** The session ended; reason and exit code as the back end reported them. */
  onClosed(reason: string | null, code: number | null): void;
  /** The channel's connection did not open: no output can come. */
  onFailed?(failure: ChannelFailure): void;
}

/** What the opening commands take as `onEvent`. */
export interface OutputChannel {
  toJSON(): unknown;
  close(): void;
}

export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

/** Hands one channel message to `output`; unknown messages are dropped. */
export function deliverOutputMessage(message: unknown, output: TerminalOutput): void {
  if (!message || typeof message !== "object") return;
  const m = message as { type?: unknown; data?: unknown; reason?: unknown; code?: unknown };
  if (m.type === "data" && typeof m.data === "string") {
    let bytes: Uint8Array;
    try {
      bytes = decodeBase64(m.data);
    } catch {
      return;
    }
    if (bytes.length > 0) output.onData(bytes);
  } else if (m.type === "closed") {
    output.onClosed(
      typeof m.reason === "string" ? m.reason : null,
      typeof m.code === "number" ? m.code : null,
    );
  }
}

const kByteData = 0;
const kByteClosed = 1;

/** Hands one byte message to `output`; unknown tags and unreadable "closed" texts are dropped. */
export function deliverOutputBytes(message: Uint8Array, output: TerminalOutput): void {
  if (message.length === 0) return;
  if (message[0] === kByteData) {
    if (message.length > 1) output.onData(message.subarray(1));
  } else if (message[0] === kByteClosed) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(new TextDecoder().decode(message.subarray(1)));
    } catch {
      return;
    }
    deliverOutputMessage(parsed, output);
  }
}

/** A byte channel for `onEvent` whose messages reach `output`. */
export function terminalOutputChannel(output: TerminalOutput): OutputChannel {
  const channel = byteChannel((message) => deliverOutputBytes(message, output));
  if (output.onFailed) channel.onfailed = output.onFailed;
  return channel;
}
