// The server health tab: polls one SSH connection and shows its CPU, memory, network, disks
// and busiest processes with their ratings and short histories.
import { Pause, Play, RefreshCw } from "lucide-react";
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { findConnection } from "../connections/jumpChain";
import { useLanguageStore } from "../i18n/languageStore";
import { locale } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { healthClose } from "../ipc/health";
import type { TabContentProps } from "../shell/tabContent";
import { tabTitle, useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { HealthCards, HealthFacts } from "./HealthCards";
import { type Level, kIntervals, rateSample, uptimeText } from "./model";
import { HealthMonitor } from "./monitor";
import { sampleOf } from "./sample";
import "./health.css";

const kChip: Record<Level, string> = { ok: "Saudável", warn: "Atenção", bad: "Crítico" };

export function HealthPane({ tabId }: TabContentProps) {
  const lang = useLanguageStore((s) => s.lang);
  const loc = locale(lang);
  const tab = useTabStore((s) => s.tabs.find((t) => t.id === tabId));
  const name = useWorkspaceStore((s) => {
    const ws = s.workspace;
    const id = tab?.connectionId;
    return ws && id ? findConnection(ws, id)?.name : undefined;
  });
  const [monitor] = useState(
    () => new HealthMonitor({ sample: () => sampleOf(tabId), close: () => healthClose(tabId) }),
  );
  const state = useSyncExternalStore(
    (fn) => monitor.subscribe(fn),
    () => monitor.current,
  );
  useEffect(() => {
    monitor.start();
    return () => monitor.dispose();
  }, [monitor]);

  const s = state.sample;
  const rating = useMemo(() => (s ? rateSample(s, loc) : null), [s, loc]);
  const info = s
    ? [s.hostname, s.osName, ...(s.kernel !== null ? [s.kernel] : [])]
        .concat(translateUi("ligado há {tempo}", { tempo: uptimeText(s.uptimeSecs) }))
        .join(" · ")
    : "";

  return (
    <div className="health-pane">
      <div className="health-bar-top">
        <strong className="health-title">{name ?? (tab ? tabTitle(tab) : "")}</strong>
        {rating && (
          <span className={`health-chip level-${rating.level}`}>
            {translateUi(kChip[rating.level])}
          </span>
        )}
        {s ? (
          <span className="health-info" title={info}>
            {info}
          </span>
        ) : (
          <span className="health-spacer" />
        )}
        {/* The controls stay together: a narrow window cuts the details, not the row. */}
        <span className="health-controls">
          <label className="health-interval">
            {translateUi("Atualizar a cada")}
            <select
              value={state.interval}
              onChange={(e) => monitor.setInterval(Number(e.target.value))}
            >
              {kIntervals.map((v) => (
                <option key={v} value={v}>
                  {v === 60 ? "1 min" : `${v} s`}
                </option>
              ))}
            </select>
          </label>
          <button
            type="button"
            className="icon-button"
            title={translateUi(state.paused ? "Continuar" : "Pausar")}
            onClick={() => monitor.togglePause()}
          >
            {state.paused ? <Play size={16} /> : <Pause size={16} />}
          </button>
          <button
            type="button"
            className="icon-button"
            title={translateUi("Atualizar agora")}
            disabled={state.loading && !state.paused}
            onClick={() => monitor.refreshNow()}
          >
            <RefreshCw size={16} className={state.loading ? "spin" : undefined} />
          </button>
        </span>
      </div>

      {state.error !== null && (
        <div className="health-error" role="alert">
          <span>
            {translateUi("Não foi possível ler o servidor: {erro}", { erro: state.error })}
          </span>
          <button type="button" onClick={() => monitor.retry()}>
            {translateUi("Tentar de novo")}
          </button>
        </div>
      )}
      {!s && state.error === null && (
        <div className="health-waiting">{translateUi("Conectando ao servidor…")}</div>
      )}

      {s && rating && (
        <div className="health-body">
          {rating.reasons.length > 0 && (
            <div className={`health-reasons level-${rating.level}`}>
              {rating.reasons.map((r) => translateUi(r.text, r.values)).join(" · ")}
            </div>
          )}
          <HealthCards s={s} history={state.history} loc={loc} />
          <HealthFacts s={s} lastRead={state.lastRead} loc={loc} />
        </div>
      )}
    </div>
  );
}
