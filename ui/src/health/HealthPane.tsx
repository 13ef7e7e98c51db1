// The server health tab: polls one SSH connection and shows its CPU, memory, network, disks
// and busiest processes with their ratings and short histories.
import { Pause, Play, RefreshCw } from "lucide-react";
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { withJumpChain } from "../connections/jumpChain";
import { findConnection } from "../connections/jumpChain";
import { useLanguageStore } from "../i18n/languageStore";
import { locale } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { type HealthSample, healthClose, healthSample } from "../ipc/health";
import { errorText } from "../ipc/invoke";
import type { TabContentProps } from "../shell/tabContent";
import { tabTitle, useTabStore } from "../tabs/tabStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import {
  formatBytes,
  formatPercent,
  formatRate,
  kIntervals,
  type Level,
  levelOf,
  loadLevel,
  memPercent,
  netScale,
  percentOf,
  procLevel,
  rateSample,
  swapPercent,
  tempLevel,
  uptimeText,
} from "./model";
import { HealthMonitor } from "./monitor";
import "./health.css";

/** The connection as the tab's sample sends it, with the secrets an open tab of it holds. */
async function sampleOf(tabId: string): Promise<HealthSample> {
  const tab = useTabStore.getState().tabs.find((t) => t.id === tabId);
  const ws = useWorkspaceStore.getState().workspace;
  const node = tab?.connectionId && ws ? findConnection(ws, tab.connectionId) : undefined;
  if (!tab || !ws || !node) throw new Error(translateUi("A conexão não existe mais."));
  const holder = useTabStore
    .getState()
    .tabs.find((t) => t.connectionId === node.id && t.id !== tabId && (t.secret || t.jumpSecrets));
  let connection;
  try {
    connection = withJumpChain(ws, node, holder?.jumpSecrets);
  } catch (e) {
    const values = (e as { values?: Record<string, string | number> }).values;
    throw new Error(translateUi(errorText(e), values));
  }
  return healthSample(tabId, connection, holder?.secret ?? null);
}

function Sparkline({ values, max, level }: { values: number[]; max: number; level: Level }) {
  const w = 120;
  const h = 32;
  const points = values
    .map((v, i) => {
      const x = values.length < 2 ? w : (i / (values.length - 1)) * w;
      const y = h - (Math.min(max, Math.max(0, v)) / max) * h;
      return `${x.toFixed(1)},${y.toFixed(1)}`;
    })
    .join(" ");
  return (
    <svg className={`health-spark level-${level}`} viewBox={`0 0 ${w} ${h}`} aria-hidden>
      <polyline points={points} />
    </svg>
  );
}

function Gauge({ pct, loc }: { pct: number; loc: string }) {
  const level = levelOf(pct);
  const r = 26;
  const c = 2 * Math.PI * r;
  return (
    <div className={`health-gauge level-${level}`}>
      <svg viewBox="0 0 64 64" aria-hidden>
        <circle className="track" cx="32" cy="32" r={r} />
        <circle
          className="value"
          cx="32"
          cy="32"
          r={r}
          strokeDasharray={`${(pct / 100) * c} ${c}`}
          transform="rotate(-90 32 32)"
        />
      </svg>
      <span className="health-gauge-text">{formatPercent(pct, loc)}</span>
    </div>
  );
}

function Bar({ pct, label, text }: { pct: number; label: string; text: string }) {
  return (
    <div className={`health-bar level-${levelOf(pct)}`}>
      <div className="health-bar-head">
        <span className="health-bar-label" title={label}>
          {label}
        </span>
        <span>{text}</span>
      </div>
      <div className="health-bar-track">
        <div className="health-bar-fill" style={{ width: `${pct}%` }} />
      </div>
    </div>
  );
}

function NetChart({ rx, tx, loc }: { rx: number[]; tx: number[]; loc: string }) {
  const scale = netScale(rx, tx);
  const w = 240;
  const h = 60;
  const line = (values: number[]) =>
    values
      .map((v, i) => {
        const x = values.length < 2 ? w : (i / (values.length - 1)) * w;
        return `${x.toFixed(1)},${(h - (Math.max(0, v) / scale) * h).toFixed(1)}`;
      })
      .join(" ");
  return (
    <div className="health-net-chart">
      <svg viewBox={`0 0 ${w} ${h}`} aria-hidden>
        <polyline className="rx" points={line(rx)} />
        <polyline className="tx" points={line(tx)} />
      </svg>
      <span className="health-note">
        {translateUi("escala até {max}", { max: formatRate(scale, loc) })}
      </span>
    </div>
  );
}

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
  const cpu = s?.cpuPct ?? 0;
  const mem = s ? memPercent(s) : 0;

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
          <div className="health-cards">
            <section className="health-card" data-card="cpu">
              <header>
                <h3>{translateUi("CPU")}</h3>
                <span className="health-sub">
                  {`${s.cores} ${translateUi(s.cores === 1 ? "núcleo" : "núcleos")}`}
                  {s.cpuModel ? ` · ${s.cpuModel}` : ""}
                </span>
              </header>
              <div className="health-card-row">
                <Gauge pct={cpu} loc={loc} />
                <Sparkline values={state.history.cpu} max={100} level={levelOf(cpu)} />
              </div>
              {s.load && (
                <div className="health-load">
                  <span>{translateUi("Carga")}</span>
                  {s.load.map((v, i) => (
                    <span key={i} className={`level-${loadLevel(v ?? 0, s.cores)}`}>
                      {new Intl.NumberFormat(loc, {
                        minimumFractionDigits: 2,
                        maximumFractionDigits: 2,
                      }).format(v ?? 0)}
                    </span>
                  ))}
                  <span className="health-note">{translateUi("1 / 5 / 15 min")}</span>
                </div>
              )}
            </section>

            <section className="health-card" data-card="mem">
              <header>
                <h3>{translateUi("Memória")}</h3>
                <span className="health-sub">
                  {`${formatBytes(s.memUsed, loc)} / ${formatBytes(s.memTotal, loc)}`}
                </span>
              </header>
              <div className="health-card-row">
                <Gauge pct={mem} loc={loc} />
                <Sparkline values={state.history.mem} max={100} level={levelOf(mem)} />
              </div>
              <Bar
                pct={swapPercent(s)}
                label={translateUi("Swap")}
                text={
                  s.swapTotal === 0
                    ? translateUi("sem swap")
                    : `${formatPercent(swapPercent(s), loc)} · ${formatBytes(s.swapUsed, loc)} / ${formatBytes(s.swapTotal, loc)}`
                }
              />
            </section>

            <section className="health-card" data-card="net">
              <header>
                <h3>{translateUi("Rede")}</h3>
                <span className="health-sub">{translateUi("todas as interfaces")}</span>
              </header>
              <div className="health-rates">
                <span className="rx">{`↓ ${formatRate(s.netRxBps, loc)}`}</span>
                <span className="tx">{`↑ ${formatRate(s.netTxBps, loc)}`}</span>
              </div>
              <NetChart rx={state.history.rx} tx={state.history.tx} loc={loc} />
            </section>

            <section className="health-card wide" data-card="disks">
              <header>
                <h3>{translateUi("Discos")}</h3>
                <span className="health-sub">
                  {translateUi("{n} volume(s)", { n: s.disks.length })}
                </span>
              </header>
              {s.disks.length === 0 ? (
                <p className="health-note">{translateUi("Nenhum disco encontrado.")}</p>
              ) : (
                s.disks.map((d) => {
                  const pct = percentOf(d.used, d.total);
                  return (
                    <Bar
                      key={d.mount}
                      pct={pct}
                      label={d.mount}
                      text={`${formatBytes(d.used, loc)} / ${formatBytes(d.total, loc)} · ${formatPercent(pct, loc)}`}
                    />
                  );
                })
              )}
            </section>

            <section className="health-card wide" data-card="procs">
              <header>
                <h3>{translateUi("Processos")}</h3>
                <span className="health-sub">{translateUi("mais pesados em CPU")}</span>
              </header>
              {s.procs.length === 0 ? (
                <p className="health-note">
                  {translateUi("Este servidor não informou os processos.")}
                </p>
              ) : (
                <table className="health-procs">
                  <thead>
                    <tr>
                      <th>{translateUi("Processo")}</th>
                      <th>{translateUi("PID")}</th>
                      <th>{translateUi("Usuário")}</th>
                      <th>{translateUi("CPU")}</th>
                      <th>{translateUi("Memória")}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {s.procs.map((p) => (
                      <tr key={p.pid}>
                        <td title={p.name}>{p.name}</td>
                        <td>{p.pid}</td>
                        <td>{p.user ?? ""}</td>
                        <td className={`level-${procLevel(p.cpu ?? 0)}`}>
                          {formatPercent(p.cpu ?? 0, loc, 1)}
                        </td>
                        <td>{formatBytes(p.mem, loc)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
            </section>
          </div>

          <footer className="health-facts">
            {s.users !== null && (
              <span>
                {translateUi("Usuários conectados")}: <strong>{s.users}</strong>
              </span>
            )}
            {s.failedServices !== null && (
              <span className={`level-${s.failedServices > 0 ? "warn" : "ok"}`}>
                {translateUi("Serviços com falha")}: <strong>{s.failedServices}</strong>
              </span>
            )}
            {s.tempC !== null && (
              <span className={`level-${tempLevel(s.tempC)}`}>
                {translateUi("Temperatura")}:{" "}
                <strong>{`${new Intl.NumberFormat(loc, { maximumFractionDigits: 0 }).format(s.tempC)} °C`}</strong>
              </span>
            )}
            {state.lastRead && (
              <span>
                {translateUi("Última leitura")}:{" "}
                <strong>{state.lastRead.toLocaleTimeString(loc)}</strong>
              </span>
            )}
          </footer>
        </div>
      )}
    </div>
  );
}
