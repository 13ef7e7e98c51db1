// The terminal sessions' commands: the four openers and the input commands all kinds share.
import { invoke } from "./invoke";

export interface OpenArgs {
  sessionId: string;
  connection: unknown;
  cols: number;
  rows: number;
}
export interface SshOpenArgs extends OpenArgs {
  tunnels: unknown[];
  secret: unknown;
}

export type OpenCommand = "ssh_open" | "local_open" | "telnet_open" | "serial_open";

/** `onEvent` is the terminal's byte channel: the output comes as bytes, never as base64. */
export const terminalOpen = (cmd: OpenCommand, args: OpenArgs | SshOpenArgs, onEvent: unknown) =>
  invoke<null>(cmd, { args, onEvent, byteOutput: true });
export const sshWrite = (sessionId: string, data: Uint8Array) =>
  invoke<null>("ssh_write", { sessionId, data: Array.from(data) });
export const sshResize = (sessionId: string, cols: number, rows: number) =>
  invoke<null>("ssh_resize", { sessionId, cols, rows });
/** The running total of output bytes the tab's emulator has parsed: the back end reads no
 * further ahead than a window past it. */
export const sshOutputAck = (sessionId: string, bytes: number) =>
  invoke<null>("ssh_output_ack", { sessionId, bytes });
export const sshClose = (sessionId: string) => invoke<null>("ssh_close", { sessionId });
