import { translateUi } from "../i18n/translate";
import type { PallwynBridge } from "./bridgeTypes";

/**
 * What the page decides on when a call fails; the back end sends it beside the text, which is
 * only ever shown. "other" for anything without a kind of its own.
 */
export type ErrorKind =
  | "other"
  | "auth_refused"
  | "bad_password"
  | "vault_locked"
  | "cancelled"
  | "timeout"
  | "host_key_rejected"
  | "password_missing"
  | "unknown_command"
  | "channel_unavailable";

const kKinds: ReadonlySet<string> = new Set<ErrorKind>([
  "other",
  "auth_refused",
  "bad_password",
  "vault_locked",
  "cancelled",
  "timeout",
  "host_key_rejected",
  "password_missing",
  "unknown_command",
  "channel_unavailable",
]);

/** A kind as sent; a name this page does not know counts as "other". */
export function readErrorKind(value: unknown): ErrorKind {
  return typeof value === "string" && kKinds.has(value) ? (value as ErrorKind) : "other";
}

/** The kind of anything a call rejected with. */
export function errorKind(error: unknown): ErrorKind {
  if (error instanceof IpcError) return error.kind;
  if (error !== null && typeof error === "object" && "kind" in error)
    return readErrorKind((error as { kind: unknown }).kind);
  return "other";
}

/**
 * A failed call: `message` is the text the back end (or the shell) answered, except for a
 * command this build lacks, which says so in the interface's language (`missing` is set).
 */
export class IpcError extends Error {
  readonly cmd: string;
  readonly kind: ErrorKind;
  readonly missing: boolean;
  /** Where in the text sent (a statement) the error lies, in characters from 1, when told. */
  readonly position: number | undefined;
  constructor(cmd: string, text: string, kind: ErrorKind = "other", position?: number) {
    super(text);
    this.name = "IpcError";
    this.cmd = cmd;
    this.kind = kind;
    this.missing = kind === "unknown_command";
    this.position = position;
  }
}

/** The position a rejection carried: a whole number from 1, else undefined. */
export function errorPosition(error: unknown): number | undefined {
  const at =
    error instanceof IpcError
      ? error.position
      : error !== null && typeof error === "object" && "position" in error
        ? (error as { position: unknown }).position
        : undefined;
  return typeof at === "number" && Number.isInteger(at) && at >= 1 ? at : undefined;
}

export const kMissingCommandText = "Esta função ainda não está disponível nesta versão.";

/** The text to show for anything a call rejected with. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error !== null && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

export const kBridgeMissingText =
  "Pallwyn bridge unavailable: window.__PALLWYN__ is not defined (the page is not running in the Pallwyn window)";

export function hasBridge(): boolean {
  return typeof window !== "undefined" && window.__PALLWYN__ !== undefined;
}

/** The injected page API, or an IpcError naming what was attempted. */
export function bridge(what: string): PallwynBridge {
  const found = typeof window !== "undefined" ? window.__PALLWYN__ : undefined;
  if (!found) throw new IpcError(what, `${kBridgeMissingText}: ${what}`);
  return found;
}

/**
 * Calls a back-end command (or a "shell:" operation). The result type is the caller's
 * promise about the command's answer; nothing checks it at run time.
 */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const api = bridge(cmd);
  try {
    return (await api.invoke(cmd, args ?? {})) as T;
  } catch (error) {
    const kind = errorKind(error);
    // The shell's own answer for a name nothing handles; never shown raw.
    if (kind === "unknown_command") throw new IpcError(cmd, translateUi(kMissingCommandText), kind);
    throw new IpcError(cmd, errorText(error), kind, errorPosition(error));
  }
}
