// The ping tab's rules without its screen: the alert machine, the statistics, line and summary
// texts, the recording's file name and the chained recorder.
import { translateUi } from "../i18n/translate";

export type AlertEvent = "fail" | "recover";

/** Tells when a host stops answering (after `failAfter` losses in a row) and comes back. */
export class PingAlert {
  private state: "unknown" | "up" | "down" = "unknown";
  private failures = 0;

  next(answered: boolean, failAfter: number): AlertEvent | null {
    if (answered) {
      this.failures = 0;
      const was = this.state;
      this.state = "up";
      return was === "down" ? "recover" : null;
    }
    this.failures += 1;
    if (this.state !== "down" && this.failures >= Math.max(1, failAfter)) {
      this.state = "down";
      return "fail";
    }
    return null;
  }
}

export interface PingStats {
  sent: number;
  received: number;
  loss: number;
  min: number | null;
  avg: number | null;
  max: number | null;
}

/** Over one entry per finished echo: its time, or null when lost. */
export function pingStats(times: readonly (number | null)[]): PingStats {
  const got = times.filter((t): t is number => t !== null);
  const sent = times.length;
  const received = got.length;
  return {
    sent,
    received,
    loss: sent === 0 ? 0 : Math.round(((sent - received) / sent) * 100),
    min: received ? Math.min(...got) : null,
    avg: received ? Math.round(got.reduce((a, b) => a + b, 0) / received) : null,
    max: received ? Math.max(...got) : null,
  };
}

export interface PingLine {
  seq: number;
  /** Start of the echo, milliseconds since the epoch. */
  at: number;
  ip?: string;
  ms?: number;
  ttl?: number | null;
  error?: string;
  lost?: boolean;
}

export function lineText(line: PingLine, host: string): string {
  if (line.ms !== undefined && line.ms < 1) {
    return translateUi("Resposta de {ip}: tempo<1 ms TTL={ttl}", {
      ip: line.ip ?? host,
      ttl: line.ttl ?? "?",
    });
  }
  if (line.ms !== undefined) {
    return translateUi("Resposta de {ip}: tempo={ms} ms TTL={ttl}", {
      ip: line.ip ?? host,
      ms: line.ms,
      ttl: line.ttl ?? "?",
    });
  }
  if (line.error) return line.error;
  return translateUi("Esgotado o tempo limite ({ip})", { ip: line.ip || host });
}

export const timeOfDay = (at: number, lang?: string) => new Date(at).toLocaleTimeString(lang);

/** A line as shown and recorded: local time, a space, the text. */
export const shownLine = (line: PingLine, host: string, lang?: string) =>
  `${timeOfDay(line.at, lang)} ${lineText(line, host)}`;

export function summaryLine(host: string, s: PingStats): string {
  const v = (n: number | null) => (n === null ? "-" : String(n));
  return translateUi(
    "--- {host}: enviados {sent}, recebidos {received}, perda {loss}%, mín/méd/máx {min}/{avg}/{max} ms ---",
    {
      host,
      sent: s.sent,
      received: s.received,
      loss: s.loss,
      min: v(s.min),
      avg: v(s.avg),
      max: v(s.max),
    },
  );
}

const two = (n: number) => String(n).padStart(2, "0");

/** Runs of characters other than letters, digits, "_", "." and "-" become one "_". */
export const fileSafe = (text: string) => text.replace(/[^\p{L}\p{N}_.-]+/gu, "_");

export function stamp(d: Date): string {
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}`;
}

export function recordingFileName(host: string, now: Date): string {
  const h = host.trim() || "host";
  return `ping-${fileSafe(h)}-${stamp(now)}.txt`;
}

export type AppendFile = (path: string, content: string) => Promise<unknown>;

/**
 * Writes a recording: each write waits for the one before, so lines reach the file in order.
 * The first failure ends the recording and is reported once.
 */
export class PingRecorder {
  private chain: Promise<void> = Promise.resolve();
  private path: string | null;

  constructor(
    path: string,
    header: string[],
    private readonly append: AppendFile,
    private readonly onFailure: (error: unknown) => void,
  ) {
    this.path = path;
    this.write(`${header.join("\n")}\n`);
  }

  get active(): boolean {
    return this.path !== null;
  }

  line(text: string): void {
    this.write(`${text}\n`);
  }

  /** Writes the final line, if any, and forgets the path. */
  stop(finalLine?: string): Promise<void> {
    if (finalLine !== undefined) this.line(finalLine);
    const done = this.chain;
    this.path = null;
    return done;
  }

  private failed = false;

  // Writes made before stop() still go to their file; after a failure nothing more is written.
  private write(content: string) {
    const path = this.path;
    if (path === null) return;
    this.chain = this.chain.then(async () => {
      if (this.failed) return;
      try {
        await this.append(path, content);
      } catch (e) {
        this.failed = true;
        this.path = null;
        this.onFailure(e);
      }
    });
  }
}
