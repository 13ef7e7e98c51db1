// One echo of the ping tab as its line, and the sound alert the settings ask for after it.
import { toast } from "../shell/uiStore";
import { errorText } from "../ipc/invoke";
import { toolPing } from "../ipc/tools";
import { type PingAlert, type PingLine } from "./ping";
import { pingSoundSettings } from "./pingSettings";
import { playAlert } from "./sounds";

/** One echo: its answer, its loss, or (failed) why the command could not run. */
export async function echo(
  seq: number,
  host: string,
  timeoutMs: number,
): Promise<{ line: PingLine; failed: boolean }> {
  const line: PingLine = { seq, at: Date.now() };
  try {
    const r = await toolPing(host, timeoutMs);
    line.ip = r.ip;
    if (r.ms !== null) {
      line.ms = r.ms;
      line.ttl = r.ttl;
    } else if (r.error) line.error = r.error;
    else line.lost = true;
    return { line, failed: false };
  } catch (e) {
    line.error = errorText(e);
    return { line, failed: true };
  }
}

/** Plays the failure or recovery sound after an echo, while the bell is on and the settings ask. */
export function soundAfter(alert: PingAlert, line: PingLine, failed: boolean, bell: boolean) {
  const sound = pingSoundSettings();
  const event = failed ? "fail" : alert.next(line.ms !== undefined, sound?.failAfter ?? 1);
  if (event && sound && bell && (event === "fail" ? sound.onFail : sound.onRecover)) {
    void playAlert(event, event === "fail" ? sound.failFile : sound.recoverFile, (t) =>
      toast("error", t),
    );
  }
}
