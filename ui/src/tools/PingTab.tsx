// The continuous ping tab: one echo a second, the last 500 lines, statistics, sound alerts,
// recording into a file and copying as text.
import { Bell, BellOff, Circle, Copy, Eraser, Square } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { TabContentProps } from "../shell/tabContent";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { type ToolbarButton, ToolbarButtons } from "../components/ToolbarButtons";
import { CheckField, NumberField, TimeoutField } from "./fields";
import { type PingLine, PingAlert, pingStats, shownLine, summaryLine } from "./ping";
import { echo, soundAfter } from "./pingEcho";
import { pingSoundSettings } from "./pingSettings";
import { PingLines, PingStatsRow } from "./pingViews";
import { wakeAudio } from "./sounds";
import { StreamingTab, copyText, restOfPeriod, useRunLoop, useStreamingTab } from "./streamingTab";
import { usePingRecorder } from "./usePingRecorder";

const kMaxLines = 500;

export function PingTab({ tabId }: TabContentProps) {
  const lang = useLanguageStore((s) => s.lang);
  const { host, running, setRunning, bar } = useStreamingTab(tabId, (h) => ({
    title: translateUi("Ping {host}", { host: h }),
    titleText: { text: "Ping {host}", values: { host: h } },
  }));
  const [timeoutMs, setTimeoutMs] = useState(1000);
  const [continuous, setContinuous] = useState(true);
  const [count, setCount] = useState(4);
  const [lines, setLines] = useState<PingLine[]>([]);
  const [times, setTimes] = useState<(number | null)[]>([]);
  const [bell, setBell] = useState(() => pingSoundSettings()?.enabled === true);
  const recorder = usePingRecorder();
  const seq = useRef(0);
  const fields = useRef({ host, timeoutMs, continuous, count, bell, times });
  fields.current = { host, timeoutMs, continuous, count, bell, times };

  const summary = () => summaryLine(fields.current.host, pingStats(fields.current.times));

  useRunLoop(
    running,
    async (stopped) => {
      const alert = new PingAlert();
      let done = 0;
      while (!stopped() && (fields.current.continuous || done < fields.current.count)) {
        const f = fields.current;
        const { line, failed } = await echo(++seq.current, f.host, f.timeoutMs);
        if (stopped()) return;
        soundAfter(alert, line, failed, fields.current.bell);
        setLines((ls) => [...ls, line].slice(-kMaxLines));
        recorder.line(shownLine(line, fields.current.host, lang));
        if (failed) break;
        done += 1;
        const time = line.ms ?? null;
        fields.current.times = [...fields.current.times, time];
        setTimes((ts) => [...ts, time]);
        await restOfPeriod(line.at, 1000);
      }
      if (!stopped()) setRunning(false);
    },
    () => recorder.line(summary()),
  );

  // Closing the tab ends the recording, after the run's summary line.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => recorder.close, []);

  const clear = () => {
    setLines([]);
    setTimes([]);
    fields.current.times = [];
    seq.current = 0;
  };

  const toggleRecord = () =>
    recorder.toggle(
      host,
      () => ({
        header: translateUi("Ping {host} — gravação iniciada em {data}", {
          host: host.trim(),
          data: new Date().toLocaleString(lang),
        }),
        lines: lines.map((l) => shownLine(l, host, lang)),
      }),
      running ? summary() : undefined,
    );

  const copy = () =>
    copyText(
      [
        translateUi("Ping {host}", { host: host.trim() }),
        ...lines.map((l) => shownLine(l, host, lang)),
        summary(),
        "",
      ].join("\n"),
      translateUi("Ping copiado."),
    );

  const recording = recorder.recording;
  const buttons: ToolbarButton[] = [
    {
      key: "clear",
      title: translateUi("Limpar histórico e estatísticas"),
      content: <Eraser size={14} />,
      onClick: clear,
    },
    {
      key: "bell",
      title: bell
        ? translateUi(
            "Aviso sonoro ligado: toca quando o ping falha ou volta a responder (sons e regras em Configurações → Ferramentas)",
          )
        : translateUi(
            "Ligar o aviso sonoro (toca quando o ping falha ou volta a responder; sons e regras em Configurações → Ferramentas)",
          ),
      content: bell ? <Bell size={14} /> : <BellOff size={14} />,
      onClick: () => {
        if (!bell) wakeAudio();
        setBell(!bell);
      },
    },
    {
      key: "record",
      title: recording
        ? translateUi("Gravando em {caminho} — clique para parar", { caminho: recording })
        : translateUi("Salvar em arquivo… (continua gravando enquanto o ping roda)"),
      content: recording ? <Square size={14} /> : <Circle size={14} />,
      onClick: () => void toggleRecord(),
    },
    {
      key: "copy",
      title: translateUi("Copiar como texto"),
      content: <Copy size={14} />,
      disabled: lines.length === 0,
      onClick: copy,
    },
  ];

  return (
    <StreamingTab
      kind="ping"
      {...bar}
      fields={
        <>
          <TimeoutField value={timeoutMs} max={10000} disabled={running} onChange={setTimeoutMs} />
          <CheckField
            label={translateUi("Contínuo")}
            checked={continuous}
            disabled={running}
            onChange={setContinuous}
          />
          {!continuous && (
            <NumberField
              label={translateUi("Quantidade")}
              value={count}
              min={1}
              max={1000}
              disabled={running}
              keep={(text) => Math.max(1, Math.round(Number(text)) || 1)}
              onChange={setCount}
            />
          )}
        </>
      }
      actions={<ToolbarButtons buttons={buttons} />}
    >
      <PingStatsRow stats={pingStats(times)} />
      <PingLines lines={lines} host={host} lang={lang} running={running} />
    </StreamingTab>
  );
}
