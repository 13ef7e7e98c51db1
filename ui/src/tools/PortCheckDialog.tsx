// The port-check dialog: host, time-out and ports, presets, the warning before large checks,
// and the results streamed in the order of the list.
import { useState } from "react";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { type PortProbeResult, toolPortCheck } from "../ipc/tools";
import { formatMs } from "../i18n/numbers";
import { translateUi } from "../i18n/translate";
import { useTabStore } from "../tabs/tabStore";
import { CheckField, TextField, TimeoutField } from "./fields";
import {
  DEFAULT_CHECK_PORTS,
  MAX_CHECK_PORTS,
  PORT_NAMES,
  PORT_PRESETS,
  PORT_WARNING_THRESHOLD,
  parsePortList,
} from "./ports";
import { useProbeRun } from "./probeRun";
import { ProbeRunDialog } from "./ProbeRunDialog";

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

interface PortPlan {
  host: string;
  keys: number[];
}

export function PortCheckDialog({ props, active, close }: DialogComponentProps) {
  const [host, setHost] = useState(typeof props.host === "string" ? props.host : "");
  const [timeout, setTimeoutMs] = useState(2000);
  const opener = Array.isArray(props.ports) ? (props.ports as number[]) : DEFAULT_CHECK_PORTS;
  const [portText, setPortText] = useState(opener.join(", "));
  const [onlyOpen, setOnlyOpen] = useState(false);
  const probe = useProbeRun<number, PortProbeResult, PortPlan>({
    launch: (id, plan, store) =>
      toolPortCheck(id, plan.host, plan.keys, timeout, (res) => store(res.port, res)),
    warns: (plan) => plan.keys.length > PORT_WARNING_THRESHOLD,
    onStart: (plan) => setOnlyOpen(plan.keys.length > PORT_WARNING_THRESHOLD),
  });
  const { run, running, results, total } = probe;

  const plan = (): PortPlan | string => {
    const parsed = parsePortList(portText);
    if (!host.trim()) return translateUi("Informe o host.");
    if (parsed.error?.kind === "invalid")
      return translateUi("Porta inválida: {porta}", { porta: parsed.error.piece });
    if (parsed.error) return translateUi("No máximo {n} portas por teste.", { n: MAX_CHECK_PORTS });
    if (parsed.ports.length === 0) return translateUi("Informe ao menos uma porta.");
    return { host: host.trim(), keys: parsed.ports };
  };
  const submit = () => probe.submit(plan());

  const shown = onlyOpen ? results.filter((r) => r.status === "open") : results;
  const openCount = results.filter((r) => r.status === "open").length;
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
      host: run.plan.host,
      abertas: openCount,
    });
  else if (run)
    progress = translateUi("Testando {feitas} de {total}… {abertas} abertas até agora.", {
      feitas: results.length,
      total,
      abertas: openCount,
    });

  const form = (
    <>
      <TextField
        id="ports-host"
        label={translateUi("Host")}
        value={host}
        disabled={running}
        placeholder="192.168.0.10"
        onChange={setHost}
      />
      <TimeoutField
        id="ports-timeout"
        value={timeout}
        max={30000}
        disabled={running}
        onChange={setTimeoutMs}
      />
      <TextField
        id="ports-list"
        label={translateUi("Portas")}
        wide
        value={portText}
        disabled={running}
        onChange={setPortText}
      />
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
    </>
  );

  const rows = shown.map((r, i) => (
    <tr key={`${r.port}-${i}`} data-port={r.port} data-status={r.status}>
      <td>{r.port}</td>
      <td>{PORT_NAMES[r.port] ?? ""}</td>
      <td className={`status-${r.status}`} title={r.error ?? statusHint(r.status)}>
        {statusLabel(r.status)}
        {r.error ? `: ${r.error}` : ""}
      </td>
      <td>{r.ms === null ? "—" : formatMs(r.ms)}</td>
    </tr>
  ));

  return (
    <ProbeRunDialog
      title={translateUi("Testar portas")}
      id="port-check-dialog"
      width={640}
      runId="ports-run"
      runLabel={translateUi("Testar")}
      active={active}
      close={close}
      onRun={submit}
      probe={probe}
      warning={(plan) => ({
        title: translateUi("Varredura de {n} portas", { n: plan.keys.length }),
        text: translateUi(
          "Testar muitas portas de um host é visto como varredura (port scan). Firewalls e sistemas de detecção de intrusão (IDS/IPS) podem gerar alertas, bloquear o seu IP ou avisar a equipe de segurança, e algumas empresas proíbem varreduras pela política interna. Faça só em equipamentos e redes que você administra ou tem autorização para testar.",
        ),
      })}
      buttons={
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
      }
      form={form}
      progress={{
        id: "ports-progress",
        text: progress,
        aside: (
          <CheckField
            label={translateUi("Mostrar só as abertas")}
            checked={onlyOpen}
            onChange={setOnlyOpen}
          />
        ),
      }}
      table={{
        id: "ports-table",
        columns: [
          translateUi("Porta"),
          translateUi("Serviço"),
          translateUi("Situação"),
          translateUi("Tempo"),
        ],
        rows,
        after:
          onlyOpen && run?.done && openCount === 0 ? (
            <p className="hint">{translateUi("Nenhuma porta aberta.")}</p>
          ) : null,
      }}
    />
  );
}
