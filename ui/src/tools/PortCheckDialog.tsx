// The port-check dialog: host, time-out and ports, presets, the warning before large checks,
// and the results streamed in the order of the list.
import { useEffect, useRef, useState } from "react";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { DialogFrame } from "../shell/DialogFrame";
import { errorText } from "../ipc/invoke";
import { type PortProbeResult, toolPortCancel, toolPortCheck } from "../ipc/tools";
import { formatMs } from "../i18n/numbers";
import { translateUi } from "../i18n/translate";
import { newId } from "../connections/newId";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { useTabStore } from "../tabs/tabStore";
import {
  DEFAULT_CHECK_PORTS,
  MAX_CHECK_PORTS,
  PORT_NAMES,
  PORT_PRESETS,
  PORT_WARNING_THRESHOLD,
  parsePortList,
} from "./ports";
import { ScanWarning } from "./ScanWarning";
import { type StreamRun, useStreamRun } from "./streamRun";

function statusLabel(status: string): string {
  if (status === "open") return translateUi("aberta");
  if (status === "closed") return translateUi("fechada");
  if (status === "timeout") return translateUi("sem resposta");
  return translateUi("erro");
}

function statusHint(status: string): string {
  if (status === "open") return translateUi("Conectou: há um serviço escutando.");
  if (status === "closed")
    return translateUi("O host respondeu recusando: nenhum serviço nesta porta.");
  if (status === "timeout")
    return translateUi(
      "Nada respondeu no tempo: firewall bloqueando, host desligado ou rota inexistente.",
    );
  return "";
}

function presetLabel(label: string): string {
  if (label === "Industrial") return translateUi("Industrial");
  if (label === "Varredura 1–1024") return translateUi("Varredura 1–1024");
  return label;
}

type Run = StreamRun<number, PortProbeResult> & { host: string; ports: number[] };

export function PortCheckDialog({ props, active, close }: DialogComponentProps) {
  const [host, setHost] = useState(typeof props.host === "string" ? props.host : "");
  const [timeout, setTimeoutMs] = useState(2000);
  const opener = Array.isArray(props.ports) ? (props.ports as number[]) : DEFAULT_CHECK_PORTS;
  const [portText, setPortText] = useState(opener.join(", "));
  const [error, setError] = useState("");
  const [warnFor, setWarnFor] = useState<number[] | null>(null);
  const [onlyOpen, setOnlyOpen] = useState(false);
  const { run: base, start, store, finish } = useStreamRun<number, PortProbeResult>();
  const run = base as Run | null;
  const runRef = useRef<Run | null>(null);
  const scanWarning = useWorkspaceStore((s) => s.workspace?.settings?.tools?.scanWarning !== false);
  const running = run !== null && !run.done;

  useEffect(
    () => () => {
      const r = runRef.current;
      if (r && !r.done) void toolPortCancel(r.id).catch(() => undefined);
    },
    [],
  );

  const go = (ports: number[], quiet = false) => {
    setWarnFor(null);
    if (quiet) useWorkspaceStore.getState().updateToolsSettings({ scanWarning: false });
    const r = Object.assign(start(newId()), { host: host.trim(), ports }) as Run;
    runRef.current = r;
    setError("");
    setOnlyOpen(ports.length > PORT_WARNING_THRESHOLD);
    toolPortCheck(r.id, r.host, ports, timeout, (res) => store(r, res.port, res))
      .catch((e: unknown) => setError(errorText(e)))
      .finally(() => finish(r, { done: true }));
  };

  const submit = () => {
    if (running) return;
    const parsed = parsePortList(portText);
    if (!host.trim()) return setError(translateUi("Informe o host."));
    if (parsed.error?.kind === "invalid")
      return setError(translateUi("Porta inválida: {porta}", { porta: parsed.error.piece }));
    if (parsed.error)
      return setError(translateUi("No máximo {n} portas por teste.", { n: MAX_CHECK_PORTS }));
    if (parsed.ports.length === 0) return setError(translateUi("Informe ao menos uma porta."));
    setError("");
    if (parsed.ports.length > PORT_WARNING_THRESHOLD && scanWarning) setWarnFor(parsed.ports);
    else go(parsed.ports);
  };

  const cancel = () => {
    if (!run || run.cancelled) return;
    finish(run, { cancelled: true });
    void toolPortCancel(run.id).catch(() => undefined);
  };

  const results = run ? run.ports.filter((p) => run.got.has(p)).map((p) => run.got.get(p)!) : [];
  const shown = onlyOpen ? results.filter((r) => r.status === "open") : results;
  const openCount = results.filter((r) => r.status === "open").length;
  const total = run?.ports.length ?? 0;
  let progress = "";
  if (run?.cancelled)
    progress = translateUi("Cancelado: {feitas} de {total} portas testadas, {abertas} abertas.", {
      feitas: results.length,
      total,
      abertas: openCount,
    });
  else if (run?.done)
    progress = translateUi("{total} portas testadas em {host}, {abertas} abertas.", {
      total: results.length,
      host: run.host,
      abertas: openCount,
    });
  else if (run)
    progress = translateUi("Testando {feitas} de {total}… {abertas} abertas até agora.", {
      feitas: results.length,
      total,
      abertas: openCount,
    });

  const footer = (
    <>
      {error ? <span className="form-error">{error}</span> : null}
      <span className="spacer" />
      <button
        type="button"
        disabled={!host.trim()}
        onClick={() => {
          close();
          useTabStore.getState().openPingTab(host.trim());
        }}
      >
        {translateUi("Ping neste host")}
      </button>
      <button type="button" onClick={close}>
        {translateUi("Fechar")}
      </button>
      {running ? (
        <button type="button" disabled={run.cancelled} onClick={cancel}>
          {translateUi("Cancelar")}
        </button>
      ) : (
        <button type="button" className="primary" id="ports-run" onClick={submit}>
          {translateUi("Testar")}
        </button>
      )}
    </>
  );

  return (
    <DialogFrame
      title={translateUi("Testar portas")}
      onClose={close}
      active={active}
      id="port-check-dialog"
      width={640}
      footer={footer}
      onSubmit={submit}
      canSubmit={!running}
    >
      {warnFor ? (
        <ScanWarning
          title={translateUi("Varredura de {n} portas", { n: warnFor.length })}
          text={translateUi(
            "Testar muitas portas de um host é visto como varredura (port scan). Firewalls e sistemas de detecção de intrusão (IDS/IPS) podem gerar alertas, bloquear o seu IP ou avisar a equipe de segurança, e algumas empresas proíbem varreduras pela política interna. Faça só em equipamentos e redes que você administra ou tem autorização para testar.",
          )}
          onBack={() => setWarnFor(null)}
          onGo={(quiet) => go(warnFor, quiet)}
        />
      ) : null}
      <div className="tools-form">
        <label>
          {translateUi("Host")}
          <input
            id="ports-host"
            value={host}
            disabled={running}
            placeholder="192.168.0.10"
            onChange={(e) => setHost(e.target.value)}
          />
        </label>
        <label>
          {translateUi("Tempo limite (ms)")}
          <input
            id="ports-timeout"
            type="number"
            min={100}
            max={30000}
            step={100}
            value={timeout}
            disabled={running}
            onChange={(e) => setTimeoutMs(Math.max(100, Number(e.target.value) || 100))}
          />
        </label>
        <label className="wide">
          {translateUi("Portas")}
          <input
            id="ports-list"
            value={portText}
            disabled={running}
            onChange={(e) => setPortText(e.target.value)}
          />
        </label>
        <span className="hint">
          {translateUi(
            "Separadas por vírgula ou espaço; faixas com hífen (ex.: 1-1024). No máximo {n} por teste.",
            { n: MAX_CHECK_PORTS },
          )}
        </span>
        <div className="row">
          {PORT_PRESETS.map((p) => (
            <button
              key={p.label}
              type="button"
              disabled={running}
              title={p.text}
              onClick={() => setPortText(p.text)}
            >
              {presetLabel(p.label)}
            </button>
          ))}
        </div>
      </div>
      {run ? (
        <div className="tools-results">
          <div className="row">
            <span className="tools-progress" id="ports-progress">
              {progress}
            </span>
            <label className="check">
              <input
                type="checkbox"
                checked={onlyOpen}
                onChange={(e) => setOnlyOpen(e.target.checked)}
              />
              {translateUi("Mostrar só as abertas")}
            </label>
          </div>
          <progress max={Math.max(1, total)} value={results.length} />
          <table className="tools-table" id="ports-table">
            <thead>
              <tr>
                <th>{translateUi("Porta")}</th>
                <th>{translateUi("Serviço")}</th>
                <th>{translateUi("Situação")}</th>
                <th>{translateUi("Tempo")}</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((r, i) => (
                <tr key={`${r.port}-${i}`} data-port={r.port} data-status={r.status}>
                  <td>{r.port}</td>
                  <td>{PORT_NAMES[r.port] ?? ""}</td>
                  <td className={`status-${r.status}`} title={r.error ?? statusHint(r.status)}>
                    {statusLabel(r.status)}
                    {r.error ? `: ${r.error}` : ""}
                  </td>
                  <td>{r.ms === null ? "—" : formatMs(r.ms)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {onlyOpen && run.done && openCount === 0 ? (
            <p className="hint">{translateUi("Nenhuma porta aberta.")}</p>
          ) : null}
        </div>
      ) : null}
    </DialogFrame>
  );
}
