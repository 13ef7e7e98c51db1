// The network-scan dialog: a private address range, optional ports, the warning before every
// scan while it is on, and the live hosts streamed in the order of the range.
import { useEffect, useRef, useState } from "react";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { DialogFrame } from "../shell/DialogFrame";
import { toast, ui } from "../shell/uiStore";
import { errorText } from "../ipc/invoke";
import { type NetScanHostResult, toolNetScan, toolPortCancel } from "../ipc/tools";
import { formatMs } from "../i18n/numbers";
import { translateUi } from "../i18n/translate";
import { newId } from "../connections/newId";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { useTabStore } from "../tabs/tabStore";
import {
  DEFAULT_SCAN_PORTS,
  MAX_CHECK_PORTS,
  MAX_SCAN_ADDRESSES,
  MAX_SCAN_PORTS,
  parsePortList,
  parseScanRange,
  portWithName,
  protocolForOpenPorts,
} from "./ports";
import { ScanWarning } from "./ScanWarning";
import { type StreamRun, useStreamRun } from "./streamRun";

type Run = StreamRun<string, NetScanHostResult> & { ips: string[] };
interface Plan {
  ips: string[];
  ports: number[];
}

/** The range and port fields as the command's arguments, or the form's error text. */
export function planScan(rangeText: string, portText: string): Plan | string {
  const range = parseScanRange(rangeText);
  if (!range.ok) {
    if (range.kind === "public")
      return translateUi(
        "A varredura só aceita redes privadas (10.x, 172.16–31.x, 192.168.x…); {ip} não é.",
        { ip: range.detail },
      );
    if (range.kind === "tooMany")
      return translateUi("Faixa grande demais: no máximo {n} endereços (uma /22).", {
        n: MAX_SCAN_ADDRESSES,
      });
    return translateUi("Faixa inválida: {faixa}", { faixa: range.detail || "—" });
  }
  let ports: number[] = [];
  if (portText.trim()) {
    const parsed = parsePortList(portText);
    if (parsed.error?.kind === "invalid")
      return translateUi("Porta inválida: {porta}", { porta: parsed.error.piece });
    if (parsed.error) return translateUi("No máximo {n} portas por teste.", { n: MAX_CHECK_PORTS });
    if (parsed.ports.length > MAX_SCAN_PORTS)
      return translateUi("No máximo {n} portas por host na varredura de rede.", {
        n: MAX_SCAN_PORTS,
      });
    ports = parsed.ports;
  }
  return { ips: range.ips, ports };
}

export function NetScanDialog({ active, close }: DialogComponentProps) {
  const [range, setRange] = useState("");
  const [portText, setPortText] = useState(DEFAULT_SCAN_PORTS);
  const [timeout, setTimeoutMs] = useState(1000);
  const [error, setError] = useState("");
  const [warnFor, setWarnFor] = useState<Plan | null>(null);
  const { run: base, start, store, finish } = useStreamRun<string, NetScanHostResult>();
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

  const go = (plan: Plan, quiet = false) => {
    setWarnFor(null);
    if (quiet) useWorkspaceStore.getState().updateToolsSettings({ scanWarning: false });
    const r = Object.assign(start(newId()), { ips: plan.ips }) as Run;
    runRef.current = r;
    setError("");
    toolNetScan(r.id, plan.ips, plan.ports, timeout, (res) => store(r, res.ip, res))
      .catch((e: unknown) => setError(errorText(e)))
      .finally(() => finish(r, { done: true }));
  };

  const submit = () => {
    if (running) return;
    const plan = planScan(range, portText);
    if (typeof plan === "string") return setError(plan);
    setError("");
    if (scanWarning) setWarnFor(plan);
    else go(plan);
  };

  const cancel = () => {
    if (!run || run.cancelled) return;
    finish(run, { cancelled: true });
    void toolPortCancel(run.id).catch(() => undefined);
  };

  const newConnection = (host: NetScanHostResult) => {
    const projects = useWorkspaceStore.getState().workspace?.projects ?? [];
    const first = projects[0];
    if (!first) return toast("info", translateUi("Crie um projeto antes de adicionar conexões."));
    const choice = protocolForOpenPorts(host.openPorts);
    ui().openDialog(
      {
        type: "connection",
        props: {
          projectId: first.id,
          parentId: null,
          prefill: { protocol: choice.protocol, host: host.ip, port: choice.port },
        },
      },
      true,
    );
  };

  const received = run ? run.ips.filter((ip) => run.got.has(ip)).map((ip) => run.got.get(ip)!) : [];
  const alive = received.filter((h) => h.alive);
  const total = run?.ips.length ?? 0;
  let progress = "";
  if (run?.cancelled)
    progress = translateUi("Cancelado: {feitos} de {total} endereços testados, {ativos} ativos.", {
      feitos: received.length,
      total,
      ativos: alive.length,
    });
  else if (run?.done)
    progress = translateUi("{total} endereços testados, {ativos} ativos.", {
      total: received.length,
      ativos: alive.length,
    });
  else if (run)
    progress = translateUi("Testando {feitos} de {total}… {ativos} ativos até agora.", {
      feitos: received.length,
      total,
      ativos: alive.length,
    });

  const footer = (
    <>
      {error ? <span className="form-error">{error}</span> : null}
      <span className="spacer" />
      <button type="button" onClick={close}>
        {translateUi("Fechar")}
      </button>
      {running ? (
        <button type="button" disabled={run.cancelled} onClick={cancel}>
          {translateUi("Cancelar")}
        </button>
      ) : (
        <button type="button" className="primary" id="netscan-run" onClick={submit}>
          {translateUi("Varrer")}
        </button>
      )}
    </>
  );

  return (
    <DialogFrame
      title={translateUi("Varredura de rede")}
      onClose={close}
      active={active}
      id="netscan-dialog"
      width={680}
      footer={footer}
      onSubmit={submit}
      canSubmit={!running}
    >
      {warnFor ? (
        <ScanWarning
          title={translateUi("Varredura de {n} endereços", { n: warnFor.ips.length })}
          text={translateUi(
            "Procurar hosts numa faixa de endereços é uma varredura de rede. Firewalls, antivírus e sistemas de detecção de intrusão (IDS/IPS) podem gerar alertas, bloquear este computador ou avisar a equipe de segurança, e muitas empresas proíbem varreduras pela política interna. Faça só em redes que você administra ou tem autorização para testar. O Pallwyn testa 32 endereços por vez.",
          )}
          onBack={() => setWarnFor(null)}
          onGo={(quiet) => go(warnFor, quiet)}
        />
      ) : null}
      <div className="tools-form">
        <label className="wide">
          {translateUi("Faixa de endereços")}
          <input
            id="netscan-range"
            value={range}
            disabled={running}
            placeholder="192.168.0.1-254"
            onChange={(e) => setRange(e.target.value)}
          />
        </label>
        <span className="hint">
          {translateUi(
            "Ex.: 192.168.0.1-254, 10.0.0.0/24 ou 172.16.5.10-172.16.5.40. Só redes privadas, no máximo {n} endereços.",
            { n: MAX_SCAN_ADDRESSES },
          )}
        </span>
        <label className="wide">
          {translateUi("Portas em cada host (opcional)")}
          <input
            id="netscan-ports"
            value={portText}
            disabled={running}
            onChange={(e) => setPortText(e.target.value)}
          />
        </label>
        <span className="hint">
          {translateUi("Até {n}. Vazio = só ping.", { n: MAX_SCAN_PORTS })}
        </span>
        <label>
          {translateUi("Tempo limite (ms)")}
          <input
            id="netscan-timeout"
            type="number"
            min={100}
            max={10000}
            step={100}
            value={timeout}
            disabled={running}
            onChange={(e) => setTimeoutMs(Math.max(100, Number(e.target.value) || 100))}
          />
        </label>
      </div>
      {run ? (
        <div className="tools-results">
          <span className="tools-progress" id="netscan-progress">
            {progress}
          </span>
          <progress max={Math.max(1, total)} value={received.length} />
          <table className="tools-table" id="netscan-table">
            <thead>
              <tr>
                <th>{translateUi("Endereço")}</th>
                <th>{translateUi("Ping")}</th>
                <th>{translateUi("Portas abertas")}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {alive.map((h) => (
                <tr key={h.ip} data-ip={h.ip}>
                  <td>{h.ip}</td>
                  <td>{h.ms === null ? translateUi("não responde") : formatMs(h.ms)}</td>
                  <td>{h.openPorts.length ? h.openPorts.map(portWithName).join(", ") : "—"}</td>
                  <td className="row">
                    <button type="button" onClick={() => newConnection(h)}>
                      {translateUi("Nova conexão com este host…")}
                    </button>
                    <button
                      type="button"
                      onClick={() =>
                        ui().openDialog({ type: "ports", props: { host: h.ip } }, true)
                      }
                    >
                      {translateUi("Testar portas deste host…")}
                    </button>
                    <button
                      type="button"
                      onClick={() => {
                        close();
                        useTabStore.getState().openPingTab(h.ip);
                      }}
                    >
                      {translateUi("Ping contínuo")}
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {run.done && alive.length === 0 ? (
            <p className="hint">{translateUi("Nenhum host ativo encontrado.")}</p>
          ) : null}
        </div>
      ) : null}
    </DialogFrame>
  );
}
