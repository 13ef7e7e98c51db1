// The route view: passes of hop probes to a host until stopped, with loss and times per hop,
// names looked up once per address, and the text report saved or copied.
import { useEffect, useRef, useState } from "react";
import type { TabContentProps } from "../shell/tabContent";
import { toast } from "../shell/uiStore";
import { errorText } from "../ipc/invoke";
import { saveTextFile } from "../ipc/commands";
import { shell } from "../ipc/shell";
import { toolMtrProbe, toolResolve, toolReverseDns } from "../ipc/tools";
import { translateUi } from "../i18n/translate";
import { useTabStore } from "../tabs/tabStore";
import {
  type RouteState,
  average,
  hostCell,
  lossPercent,
  lossText,
  timeCell,
  mergePass,
  probeCount,
  routeColumns,
  routeFileName,
  routeReport,
} from "./route";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const kEmpty: RouteState = { rows: [], dest: null };

export function MtrTab({ tabId }: TabContentProps) {
  const tabHost = useTabStore((s) => s.tabs.find((t) => t.id === tabId)?.host ?? "");
  const [host, setHost] = useState(tabHost);
  const [maxHops, setMaxHops] = useState(30);
  const [interval, setIntervalS] = useState(1);
  const [timeoutMs, setTimeoutMs] = useState(1000);
  const [names, setNames] = useState(true);
  const [running, setRunning] = useState(true);
  const [route, setRoute] = useState<RouteState>(kEmpty);
  const [passes, setPasses] = useState(0);
  const [target, setTarget] = useState<{ host: string; ip: string } | null>(null);
  const [error, setError] = useState("");
  const cache = useRef(new Map<string, string | null>());
  const fields = useRef({ host, maxHops, interval, timeoutMs, names });
  fields.current = { host, maxHops, interval, timeoutMs, names };
  const state = useRef(route);
  const lastHost = useRef<string | null>(null);

  const lookUpNames = (s: RouteState): RouteState => {
    const rows = s.rows.map((r) => {
      if (!r.ip) return r;
      if (cache.current.has(r.ip)) return { ...r, name: cache.current.get(r.ip) ?? null };
      if (fields.current.names) {
        const ip = r.ip;
        cache.current.set(ip, null);
        void toolReverseDns(ip)
          .then((name) => {
            cache.current.set(ip, name);
            if (!name) return;
            state.current = {
              ...state.current,
              rows: state.current.rows.map((x) => (x.ip === ip ? { ...x, name } : x)),
            };
            setRoute(state.current);
          })
          .catch(() => undefined);
      }
      return r;
    });
    return { ...s, rows };
  };

  useEffect(() => {
    if (!running) return;
    let stopped = false;
    void (async () => {
      const h = fields.current.host.trim();
      setError("");
      if (lastHost.current !== null && lastHost.current !== h) {
        state.current = kEmpty;
        setRoute(kEmpty);
        setPasses(0);
      }
      lastHost.current = h;
      let ip: string;
      try {
        ip = await toolResolve(h);
      } catch (e) {
        if (!stopped) {
          setError(errorText(e));
          setRunning(false);
        }
        return;
      }
      setTarget({ host: h, ip });
      while (!stopped) {
        const started = Date.now();
        const count = probeCount(state.current, fields.current.maxHops);
        const results = await Promise.all(
          Array.from({ length: count }, (_, i) =>
            toolMtrProbe(ip, i + 1, fields.current.timeoutMs).catch(() => null),
          ),
        );
        state.current = lookUpNames(mergePass(state.current, results));
        setRoute(state.current);
        setPasses((n) => n + 1);
        if (stopped) break;
        const wait = fields.current.interval * 1000 - (Date.now() - started);
        if (wait > 0) await sleep(wait);
      }
    })();
    return () => {
      stopped = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [running]);

  const start = () => {
    if (running) return setRunning(false);
    const h = host.trim();
    if (!h) return;
    useTabStore.getState().updateTab(tabId, {
      title: translateUi("Rota {host}", { host: h }),
      titleText: { text: "Rota {host}", values: { host: h } },
    });
    setRunning(true);
  };

  const clear = () => {
    state.current = kEmpty;
    setRoute(kEmpty);
    setPasses(0);
  };

  const report = () => routeReport(target?.host ?? host, target?.ip ?? "", route.rows, new Date());

  const save = async () => {
    const path = await shell
      .dialogSave({
        title: translateUi("Salvar a rota"),
        defaultPath: routeFileName(target?.host ?? host, new Date()),
        filters: [{ name: translateUi("Texto"), extensions: ["txt", "log"] }],
      })
      .catch(() => null);
    if (!path) return;
    try {
      await saveTextFile(path, report());
      toast("success", translateUi("Salvo: {caminho}", { caminho: path }));
    } catch (e) {
      toast("error", translateUi("Não foi possível salvar: {erro}", { erro: errorText(e) }));
    }
  };

  const copy = () =>
    void shell
      .clipboardWriteText(report())
      .then(() => toast("success", translateUi("Rota copiada.")))
      .catch((e: unknown) => toast("error", errorText(e)));

  let status = "";
  if (error) status = error;
  else if (target) {
    status = translateUi("Destino {ip} · {n} rodada(s)", { ip: target.ip, n: passes });
    if (running && route.rows.length === 0) status += ` · ${translateUi("Enviando…")}`;
  } else status = running ? translateUi("Resolvendo…") : translateUi("Parado.");

  return (
    <div className="mtr-tab" data-tab-id={tabId}>
      <form
        className="mtr-bar"
        onSubmit={(e) => {
          e.preventDefault();
          start();
        }}
      >
        <input
          className="mtr-host"
          value={host}
          placeholder={translateUi("host ou IP")}
          disabled={running}
          onChange={(e) => setHost(e.target.value)}
        />
        <label>
          {translateUi("Máx. saltos")}
          <input
            type="number"
            min={1}
            max={64}
            value={maxHops}
            disabled={running}
            onChange={(e) => setMaxHops(Math.min(64, Math.max(1, Number(e.target.value) || 1)))}
          />
        </label>
        <label>
          {translateUi("Intervalo (s)")}
          <input
            type="number"
            min={1}
            max={60}
            value={interval}
            disabled={running}
            onChange={(e) => setIntervalS(Math.min(60, Math.max(1, Number(e.target.value) || 1)))}
          />
        </label>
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
            checked={names}
            disabled={running}
            onChange={(e) => setNames(e.target.checked)}
          />
          {translateUi("Nomes (DNS)")}
        </label>
        <button type="submit" className="primary mtr-run">
          {running ? translateUi("Parar") : translateUi("Iniciar")}
        </button>
        <button type="button" onClick={clear}>
          {translateUi("Limpar estatísticas")}
        </button>
        <button type="button" disabled={route.rows.length === 0} onClick={() => void save()}>
          {translateUi("Salvar em arquivo…")}
        </button>
        <button type="button" disabled={route.rows.length === 0} onClick={copy}>
          {translateUi("Copiar como texto")}
        </button>
      </form>
      <div className="mtr-status">{status}</div>
      <table className="tools-table mtr-table">
        <thead>
          <tr>
            {routeColumns().map((c) => (
              <th key={c}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {route.rows.map((r) => (
            <tr
              key={r.n}
              data-hop={r.n}
              className={[!r.ip ? "silent" : "", lossPercent(r) > 0 ? "lossy" : ""].join(" ")}
            >
              <td>{r.n}</td>
              <td title={r.error ?? ""}>{hostCell(r)}</td>
              <td className="loss">{lossText(r)}</td>
              <td>{r.sent}</td>
              <td>{r.recv}</td>
              <td>{timeCell(r.best)}</td>
              <td>{timeCell(average(r))}</td>
              <td>{timeCell(r.worst)}</td>
              <td>{timeCell(r.last)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
