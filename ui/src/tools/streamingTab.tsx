// What the tabs that probe a host again and again (ping, route) share: the host and the
// running flag (a new tab starts at once), the loop that runs while it is on, the bar with the
// host and Start/Stop, and the text they copy or save.
import type { ReactNode } from "react";
import { useEffect, useState } from "react";
import { toast } from "../shell/uiStore";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { translateUi } from "../i18n/translate";
import { useTabStore } from "../tabs/tabStore";
import type { TitleText } from "../tabs/store/types";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Waits what is left of `periodMs` since `started`. */
export async function restOfPeriod(started: number, periodMs: number) {
  const wait = periodMs - (Date.now() - started);
  if (wait > 0) await sleep(wait);
}

/**
 * The tab's host and running flag. Start renames the tab after the host (`titled` gives the
 * title in the user's language and the text it comes from); Stop only stops.
 */
export function useStreamingTab(
  tabId: string,
  titled: (host: string) => { title: string; titleText: TitleText },
) {
  const tabHost = useTabStore((s) => s.tabs.find((t) => t.id === tabId)?.host ?? "");
  const [host, setHost] = useState(tabHost);
  const [running, setRunning] = useState(true);
  const toggle = () => {
    if (running) return setRunning(false);
    const h = host.trim();
    if (!h) return;
    useTabStore.getState().updateTab(tabId, titled(h));
    setRunning(true);
  };
  /** What the tab's bar takes of it. */
  const bar = { tabId, host, setHost, running, onToggle: toggle };
  return { host, setHost, running, setRunning, bar };
}

/**
 * Runs `loop` each time `running` turns on; it ends when `stopped()` says so (the flag went
 * off or the tab closed), and `onEnd` runs then. The loop reads the fields through refs:
 * only the flag starts and stops it.
 */
export function useRunLoop(
  running: boolean,
  loop: (stopped: () => boolean) => Promise<void>,
  onEnd?: () => void,
) {
  useEffect(() => {
    if (!running) return;
    let stopped = false;
    void loop(() => stopped);
    return () => {
      stopped = true;
      onEnd?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [running]);
}

export interface StreamingTabProps {
  /** The class prefix: "ping" gives ping-tab, ping-bar, ping-host and ping-run. */
  kind: string;
  tabId: string;
  host: string;
  setHost(host: string): void;
  running: boolean;
  onToggle(): void;
  /** The bar's fields, between the host and Start/Stop. */
  fields: ReactNode;
  /** The bar's buttons after Start/Stop. */
  actions: ReactNode;
  children: ReactNode;
}

export function StreamingTab(props: StreamingTabProps) {
  const { kind, running } = props;
  return (
    <div className={`${kind}-tab`} data-tab-id={props.tabId}>
      <form
        className={`${kind}-bar`}
        onSubmit={(e) => {
          e.preventDefault();
          props.onToggle();
        }}
      >
        <input
          className={`${kind}-host`}
          value={props.host}
          placeholder={translateUi("host ou IP")}
          disabled={running}
          onChange={(e) => props.setHost(e.target.value)}
        />
        {props.fields}
        <button type="submit" className={`primary ${kind}-run`}>
          {running ? translateUi("Parar") : translateUi("Iniciar")}
        </button>
        {props.actions}
      </form>
      {props.children}
    </div>
  );
}

/** Copies a tab's text, saying so (`done`) or why it could not. */
export function copyText(text: string, done: string) {
  void shell
    .clipboardWriteText(text)
    .then(() => toast("success", done))
    .catch((e: unknown) => toast("error", errorText(e)));
}

/** Asks where to write a text file; null when the user gives up. */
export function pickTextFile(title: string, defaultPath: string): Promise<string | null> {
  return shell
    .dialogSave({
      title,
      defaultPath,
      filters: [{ name: translateUi("Texto"), extensions: ["txt", "log"] }],
    })
    .catch(() => null);
}
