// The continuous ping tab: one echo a second, the last 500 lines, statistics, sound alerts,
// recording into a file and copying as text.
import { Bell, BellOff, Circle, Copy, Eraser, Square } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { TabContentProps } from "../shell/tabContent";
import { toast } from "../shell/uiStore";
import { errorText } from "../ipc/invoke";
import { appendTextFile } from "../ipc/commands";
import { shell } from "../ipc/shell";
import { toolPing } from "../ipc/tools";
import { translateUi } from "../i18n/translate";
import { formatMs } from "../i18n/numbers";
import { useLanguageStore } from "../i18n/languageStore";
import { useTabStore } from "../tabs/tabStore";
import {
  type PingLine,
  PingAlert,
  PingRecorder,
  pingStats,
  recordingFileName,
  shownLine,
  summaryLine,
} from "./ping";
import { pingSoundSettings } from "./pingSettings";
import { playAlert, wakeAudio } from "./sounds";

const kMaxLines = 500;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function PingTab({ tabId }: TabContentProps) {
  const tabHost = useTabStore((s) => s.tabs.find((t) => t.id === tabId)?.host ?? "");
  const lang = useLanguageStore((s) => s.lang);
  const [host, setHost] = useState(tabHost);
  const [timeoutMs, setTimeoutMs] = useState(1000);
  const [continuous, setContinuous] = useState(true);
  const [count, setCount] = useState(4);
  const [running, setRunning] = useState(true);
  const [lines, setLines] = useState<PingLine[]>([]);
  const [times, setTimes] = useState<(number | null)[]>([]);
  const [bell, setBell] = useState(() => pingSoundSettings()?.enabled === true);
  const [recording, setRecording] = useState<string | null>(null);
  const seq = useRef(0);
  const recorder = useRef<PingRecorder | null>(null);
  const fields = useRef({ host, timeoutMs, continuous, count, bell, times });
  fields.current = { host, timeoutMs, continuous, count, bell, times };
  const linesEnd = useRef<HTMLDivElement>(null);

  const summary = () => summaryLine(fields.current.host, pingStats(fields.current.times));

  useEffect(() => {
    if (!running) return;
    let stopped = false;
    const alert = new PingAlert();
    let done = 0;
    void (async () => {
      while (!stopped && (fields.current.continuous || done < fields.current.count)) {
        const started = Date.now();
        const line: PingLine = { seq: ++seq.current, at: started };
        let failed = false;
        try {
          const r = await toolPing(fields.current.host, fields.current.timeoutMs);
          line.ip = r.ip;
          if (r.ms !== null) {
            line.ms = r.ms;
            line.ttl = r.ttl;
          } else if (r.error) line.error = r.error;
          else line.lost = true;
        } catch (e) {
          line.error = errorText(e);
          failed = true;
        }
        if (stopped) return;
        const sound = pingSoundSettings();
        const event = failed ? "fail" : alert.next(line.ms !== undefined, sound?.failAfter ?? 1);
        if (
          event &&
          sound &&
          fields.current.bell &&
          (event === "fail" ? sound.onFail : sound.onRecover)
        ) {
          void playAlert(event, event === "fail" ? sound.failFile : sound.recoverFile, (t) =>
            toast("error", t),
          );
        }
        setLines((ls) => [...ls, line].slice(-kMaxLines));
        recorder.current?.line(shownLine(line, fields.current.host, lang));
        if (failed) break;
        done += 1;
        const time = line.ms ?? null;
        fields.current.times = [...fields.current.times, time];
        setTimes((ts) => [...ts, time]);
        const wait = 1000 - (Date.now() - started);
        if (wait > 0) await sleep(wait);
      }
      if (!stopped) setRunning(false);
    })();
    return () => {
      stopped = true;
      recorder.current?.line(summary());
    };
    // The loop reads the fields through the ref; only the running flag starts and stops it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [running]);

  useEffect(() => {
    linesEnd.current?.scrollIntoView?.({ block: "end" });
  }, [lines]);

  // Closing the tab ends the recording.
  useEffect(() => () => void recorder.current?.stop(), []);

  const toggleRun = () => {
    if (running) return setRunning(false);
    const h = host.trim();
    if (!h) return;
    useTabStore.getState().updateTab(tabId, {
      title: translateUi("Ping {host}", { host: h }),
      titleText: { text: "Ping {host}", values: { host: h } },
    });
    setRunning(true);
  };

  const clear = () => {
    setLines([]);
    setTimes([]);
    fields.current.times = [];
    seq.current = 0;
  };

  const toggleRecord = async () => {
    if (recorder.current?.active) {
      const path = recording;
      await recorder.current.stop(running ? summary() : undefined);
      recorder.current = null;
      setRecording(null);
      toast("success", translateUi("Ping gravado em {caminho}", { caminho: path ?? "" }));
      return;
    }
    const path = await shell
      .dialogSave({
        title: translateUi("Gravar o ping em arquivo"),
        defaultPath: recordingFileName(host, new Date()),
        filters: [{ name: translateUi("Texto"), extensions: ["txt", "log"] }],
      })
      .catch(() => null);
    if (!path) return;
    const header = translateUi("Ping {host} — gravação iniciada em {data}", {
      host: host.trim(),
      data: new Date().toLocaleString(lang),
    });
    recorder.current = new PingRecorder(
      path,
      [header, ...lines.map((l) => shownLine(l, host, lang))],
      appendTextFile,
      (e) => {
        recorder.current = null;
        setRecording(null);
        toast("error", translateUi("A gravação do ping parou: {erro}", { erro: errorText(e) }));
      },
    );
    setRecording(path);
  };

  const copy = () => {
    const text = [
      translateUi("Ping {host}", { host: host.trim() }),
      ...lines.map((l) => shownLine(l, host, lang)),
      summary(),
      "",
    ].join("\n");
    void shell
      .clipboardWriteText(text)
      .then(() => toast("success", translateUi("Ping copiado.")))
      .catch((e: unknown) => toast("error", errorText(e)));
  };

  const stats = pingStats(times);
  const ms = (v: number | null) => (v === null ? "—" : formatMs(v));

  return (
    <div className="ping-tab" data-tab-id={tabId}>
      <form
        className="ping-bar"
        onSubmit={(e) => {
          e.preventDefault();
          toggleRun();
        }}
      >
        <input
          className="ping-host"
          value={host}
          placeholder={translateUi("host ou IP")}
          disabled={running}
          onChange={(e) => setHost(e.target.value)}
        />
        <label>
          {translateUi("Tempo limite (ms)")}
          <input
            type="number"
            min={100}
            max={10000}
            step={100}
            value={timeoutMs}
            disabled={running}
            onChange={(e) => setTimeoutMs(Math.max(100, Number(e.target.value) || 100))}
          />
        </label>
        <label className="check">
          <input
            type="checkbox"
            checked={continuous}
            disabled={running}
            onChange={(e) => setContinuous(e.target.checked)}
          />
          {translateUi("Contínuo")}
        </label>
        {!continuous && (
          <label>
            {translateUi("Quantidade")}
            <input
              type="number"
              min={1}
              max={1000}
              value={count}
              disabled={running}
              onChange={(e) => setCount(Math.max(1, Math.round(Number(e.target.value)) || 1))}
            />
          </label>
        )}
        <button type="submit" className="primary ping-run">
          {running ? translateUi("Parar") : translateUi("Iniciar")}
        </button>
        <button
          type="button"
          className="icon-button"
          title={translateUi("Limpar histórico e estatísticas")}
          onClick={clear}
        >
          <Eraser size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          title={
            bell
              ? translateUi(
                  "Aviso sonoro ligado: toca quando o ping falha ou volta a responder (sons e regras em Configurações → Ferramentas)",
                )
              : translateUi(
                  "Ligar o aviso sonoro (toca quando o ping falha ou volta a responder; sons e regras em Configurações → Ferramentas)",
                )
          }
          onClick={() => {
            if (!bell) wakeAudio();
            setBell(!bell);
          }}
        >
          {bell ? <Bell size={14} /> : <BellOff size={14} />}
        </button>
        <button
          type="button"
          className="icon-button"
          title={
            recording
              ? translateUi("Gravando em {caminho} — clique para parar", { caminho: recording })
              : translateUi("Salvar em arquivo… (continua gravando enquanto o ping roda)")
          }
          onClick={() => void toggleRecord()}
        >
          {recording ? <Square size={14} /> : <Circle size={14} />}
        </button>
        <button
          type="button"
          className="icon-button"
          title={translateUi("Copiar como texto")}
          disabled={lines.length === 0}
          onClick={copy}
        >
          <Copy size={14} />
        </button>
      </form>
      <div className="ping-stats">
        <div data-stat="sent">
          {translateUi("Enviados")} <b>{stats.sent}</b>
        </div>
        <div data-stat="received">
          {translateUi("Recebidos")} <b>{stats.received}</b>
        </div>
        <div data-stat="loss" className={stats.loss > 0 ? "bad" : ""}>
          {translateUi("Perda")} <b>{`${stats.loss}%`}</b>
        </div>
        <div data-stat="min">
          {translateUi("Mín")} <b>{ms(stats.min)}</b>
        </div>
        <div data-stat="avg">
          {translateUi("Méd")} <b>{ms(stats.avg)}</b>
        </div>
        <div data-stat="max">
          {translateUi("Máx")} <b>{ms(stats.max)}</b>
        </div>
      </div>
      <div className="ping-lines">
        {lines.length === 0 ? (
          <div className="hint">{running ? translateUi("Enviando…") : translateUi("Parado.")}</div>
        ) : (
          lines.map((l) => (
            <div key={l.seq} className={l.ms === undefined ? "lost" : ""}>
              {shownLine(l, host, lang)}
            </div>
          ))
        )}
        <div ref={linesEnd} />
      </div>
    </div>
  );
}
