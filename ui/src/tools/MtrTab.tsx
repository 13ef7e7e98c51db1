// The route view: passes of hop probes to a host until stopped, with loss and times per hop,
// names looked up once per address, and the text report saved or copied.
import { useRef, useState } from "react";
import type { TabContentProps } from "../shell/tabContent";
import { toast } from "../shell/uiStore";
import { errorText } from "../ipc/invoke";
import { saveTextFile } from "../ipc/commands";
import { toolMtrProbe, toolResolve, toolReverseDns } from "../ipc/tools";
import { translateUi } from "../i18n/translate";
import { CheckField, NumberField, TimeoutField } from "./fields";
import { type RouteState, mergePass, probeCount, routeFileName, routeReport } from "./route";
import { RouteTable } from "./RouteTable";
import {
  StreamingTab,
  copyText,
  pickTextFile,
  restOfPeriod,
  useRunLoop,
  useStreamingTab,
} from "./streamingTab";

const kEmpty: RouteState = { rows: [], dest: null };

export function MtrTab({ tabId }: TabContentProps) {
  const { host, running, setRunning, bar } = useStreamingTab(tabId, (h) => ({
    title: translateUi("Rota {host}", { host: h }),
    titleText: { text: "Rota {host}", values: { host: h } },
  }));
  const [maxHops, setMaxHops] = useState(30);
  const [interval, setIntervalS] = useState(1);
  const [timeoutMs, setTimeoutMs] = useState(1000);
  const [names, setNames] = useState(true);
  const [route, setRoute] = useState<RouteState>(kEmpty);
  const [passes, setPasses] = useState(0);
  const [target, setTarget] = useState<{ host: string; ip: string } | null>(null);
  const [error, setError] = useState("");
  const cache = useRef(new Map<string, string | null>());
  const fields = useRef({ host, maxHops, interval, timeoutMs, names });
  fields.current = { host, maxHops, interval, timeoutMs, names };
  const state = useRef(route);
  const lastHost = useRef<string | null>(null);

  /** Known names filled in; addresses not asked yet looked up (when names are on). */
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

  const clear = () => {
    state.current = kEmpty;
    setRoute(kEmpty);
    setPasses(0);
  };

  useRunLoop(running, async (stopped) => {
    const h = fields.current.host.trim();
    setError("");
    if (lastHost.current !== null && lastHost.current !== h) clear();
    lastHost.current = h;
    let ip: string;
    try {
      ip = await toolResolve(h);
    } catch (e) {
      if (!stopped()) {
        setError(errorText(e));
        setRunning(false);
      }
      return;
    }
    setTarget({ host: h, ip });
    while (!stopped()) {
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
      if (stopped()) break;
      await restOfPeriod(started, fields.current.interval * 1000);
    }
  });

  const report = () => routeReport(target?.host ?? host, target?.ip ?? "", route.rows, new Date());

  const save = async () => {
    const path = await pickTextFile(
      translateUi("Salvar a rota"),
      routeFileName(target?.host ?? host, new Date()),
    );
    if (!path) return;
    try {
      await saveTextFile(path, report());
      toast("success", translateUi("Salvo: {caminho}", { caminho: path }));
    } catch (e) {
      toast("error", translateUi("Não foi possível salvar: {erro}", { erro: errorText(e) }));
    }
  };

  let status = "";
  if (error) status = error;
  else if (target) {
    status = translateUi("Destino {ip} · {n} rodada(s)", { ip: target.ip, n: passes });
    if (running && route.rows.length === 0) status += ` · ${translateUi("Enviando…")}`;
  } else status = running ? translateUi("Resolvendo…") : translateUi("Parado.");

  const empty = route.rows.length === 0;
  return (
    <StreamingTab
      kind="mtr"
      {...bar}
      fields={
        <>
          <NumberField
            label={translateUi("Máx. saltos")}
            value={maxHops}
            min={1}
            max={64}
            disabled={running}
            onChange={setMaxHops}
          />
          <NumberField
            label={translateUi("Intervalo (s)")}
            value={interval}
            min={1}
            max={60}
            disabled={running}
            onChange={setIntervalS}
          />
          <TimeoutField value={timeoutMs} max={10000} disabled={running} onChange={setTimeoutMs} />
          <CheckField
            label={translateUi("Nomes (DNS)")}
            checked={names}
            disabled={running}
            onChange={setNames}
          />
        </>
      }
      actions={
        <>
          <button type="button" onClick={clear}>
            {translateUi("Limpar estatísticas")}
          </button>
          <button type="button" disabled={empty} onClick={() => void save()}>
            {translateUi("Salvar em arquivo…")}
          </button>
          <button
            type="button"
            disabled={empty}
            onClick={() => copyText(report(), translateUi("Rota copiada."))}
          >
            {translateUi("Copiar como texto")}
          </button>
        </>
      }
    >
      <div className="mtr-status">{status}</div>
      <RouteTable rows={route.rows} />
    </StreamingTab>
  );
}
