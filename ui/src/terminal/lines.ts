// What the pane itself writes into the terminal: the reset before its own lines, and the
// opening, failure and end lines.
import type { Protocol } from "../connections/types";
import { translateUi } from "../i18n/translate";
import type { ErrorKind } from "../ipc/invoke";

const ESC = "\x1b";

// A program that left the terminal in another screen, mouse mode or scroll region must not
// spoil the pane's lines.
export const kResetSequence =
  `${ESC}7${ESC}[r${ESC}8` +
  [1049, 47, 1000, 1002, 1003, 1005, 1006, 1015, 2004, 1].map((n) => `${ESC}[?${n}l`).join("") +
  `${ESC}>${ESC}[?25h${ESC}[0m${ESC}7${ESC}[r${ESC}8`;

const grey = (text: string) => `${ESC}[90m${text}${ESC}[0m`;
const red = (text: string) => `${ESC}[31m${text}${ESC}[0m`;
const yellow = (text: string) => `${ESC}[33m${text}${ESC}[0m`;

/** Local shells, WSL and serial ports are "opened"; the rest are connected to. */
export const isLocalKind = (p: Protocol) => p === "shell" || p === "wsl" || p === "serial";

const openingText = (protocol: Protocol, name: string) =>
  isLocalKind(protocol)
    ? translateUi("Abrindo {destino}…", { destino: name })
    : translateUi("Conectando a {destino}…", { destino: name });

export function openingLine(protocol: Protocol, name: string): string {
  return `${grey(openingText(protocol, name))}\r\n`;
}

/**
 * Takes the opening line off the screen again, written once the session is there and before
 * its first output: the cursor still stands just below it, and a line wider than the terminal
 * took more than one row.
 */
export function openingLineErase(protocol: Protocol, name: string, cols: number): string {
  const width = [...openingText(protocol, name)].length;
  const rows = Math.max(1, Math.ceil(width / Math.max(1, cols)));
  return `${ESC}[1A${ESC}[2K`.repeat(rows);
}

export function failureLines(error: string, kind: ErrorKind = "other"): string {
  const hint =
    kind === "auth_refused"
      ? translateUi("Pressione Enter para digitar a senha de novo.")
      : translateUi("Pressione Enter para tentar de novo.");
  // A driver's text may run over several lines; a bare line feed would not return the cursor.
  const lines = error.replace(/\r?\n/g, "\r\n");
  return `${red(translateUi("Falha: {erro}", { erro: lines }))}\r\n${grey(hint)}\r\n`;
}

/** ": reason", else " (código n)", else nothing. */
export function endSuffix(reason: string | null, code: number | null): string {
  if (reason) return `: ${reason}`;
  if (code !== null) return ` ${translateUi("(código {codigo})", { codigo: code })}`;
  return "";
}

export function endLine(protocol: Protocol, reason: string | null, code: number | null): string {
  const again = isLocalKind(protocol)
    ? translateUi("Pressione Enter para abrir de novo.")
    : translateUi("Pressione Enter para reconectar.");
  const ended = `[${translateUi("Sessão encerrada")}${endSuffix(reason, code)}]`;
  return `\r\n${yellow(`${ended} ${again}`)}\r\n`;
}
