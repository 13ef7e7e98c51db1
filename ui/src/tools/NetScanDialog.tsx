// The network-scan dialog: a private address range, optional ports, the warning before every
// scan while it is on, and the live hosts streamed in the order of the range.
import { Activity, ListChecks, Plus } from "lucide-react";
import { useState } from "react";
import { ToolbarButtons } from "../components/ToolbarButtons";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { toast, ui } from "../shell/uiStore";
import { type NetScanHostResult, toolNetScan } from "../ipc/tools";
import { formatMs } from "../i18n/numbers";
import { translateUi } from "../i18n/translate";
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
import { TextField, TimeoutField } from "./fields";
import { useProbeRun } from "./probeRun";
import { ProbeRunDialog } from "./ProbeRunDialog";

interface Plan {
  /** The addresses. */
  keys: string[];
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
  return { keys: range.ips, ports };
}

export function NetScanDialog({ active, close }: DialogComponentProps) {
  const [range, setRange] = useState("");
  const [portText, setPortText] = useState(DEFAULT_SCAN_PORTS);
  const [timeout, setTimeoutMs] = useState(1000);
  const probe = useProbeRun<string, NetScanHostResult, Plan>({
    launch: (id, plan, store) =>
      toolNetScan(id, plan.keys, plan.ports, timeout, (res) => store(res.ip, res)),
    warns: () => true,
  });
  const { run, running, results: received, total } = probe;
  const submit = () => probe.submit(planScan(range, portText));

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

  const alive = received.filter((h) => h.alive);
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

  const form = (
    <>
      <TextField
        id="netscan-range"
        label={translateUi("Faixa de endereços")}
        wide
        value={range}
        disabled={running}
        placeholder="192.168.0.1-254"
        onChange={setRange}
      />
      <span className="hint">
        {translateUi(
          "Ex.: 192.168.0.1-254, 10.0.0.0/24 ou 172.16.5.10-172.16.5.40. Só redes privadas, no máximo {n} endereços.",
          { n: MAX_SCAN_ADDRESSES },
        )}
      </span>
      <TextField
        id="netscan-ports"
        label={translateUi("Portas em cada host (opcional)")}
        wide
        value={portText}
        disabled={running}
        onChange={setPortText}
      />
      <span className="hint">
        {translateUi("Até {n}. Vazio = só ping.", { n: MAX_SCAN_PORTS })}
      </span>
      <TimeoutField
        id="netscan-timeout"
        value={timeout}
        max={10000}
        disabled={running}
        onChange={setTimeoutMs}
      />
    </>
  );

  // Icon buttons named by their tooltips: the row keeps to one line in the dialog's width.
  const rows = alive.map((h) => (
    <tr key={h.ip} data-ip={h.ip}>
      <td className="nowrap">{h.ip}</td>
      <td className="nowrap">{h.ms === null ? translateUi("não responde") : formatMs(h.ms)}</td>
      <td>
        {h.openPorts.length
          ? h.openPorts.map((p, i) => (
              <span key={p} className="nowrap">
                {i > 0 ? ", " : ""}
                {portWithName(p)}
              </span>
            ))
          : "—"}
      </td>
      <td className="tools-row-actions">
        <ToolbarButtons
          labelled
          actionAttribute
          buttons={[
            {
              key: "new-connection",
              title: translateUi("Nova conexão com este host…"),
              content: <Plus size={14} />,
              onClick: () => newConnection(h),
            },
            {
              key: "check-ports",
              title: translateUi("Testar portas deste host…"),
              content: <ListChecks size={14} />,
              onClick: () => ui().openDialog({ type: "ports", props: { host: h.ip } }, true),
            },
            {
              key: "ping",
              title: translateUi("Ping contínuo"),
              content: <Activity size={14} />,
              onClick: () => {
                close();
                useTabStore.getState().openPingTab(h.ip);
              },
            },
          ]}
        />
      </td>
    </tr>
  ));

  return (
    <ProbeRunDialog
      title={translateUi("Varredura de rede")}
      id="netscan-dialog"
      width={680}
      runId="netscan-run"
      runLabel={translateUi("Varrer")}
      active={active}
      close={close}
      onRun={submit}
      probe={probe}
      warning={(plan) => ({
        title: translateUi("Varredura de {n} endereços", { n: plan.keys.length }),
        text: translateUi(
          "Procurar hosts numa faixa de endereços é uma varredura de rede. Firewalls, antivírus e sistemas de detecção de intrusão (IDS/IPS) podem gerar alertas, bloquear este computador ou avisar a equipe de segurança, e muitas empresas proíbem varreduras pela política interna. Faça só em redes que você administra ou tem autorização para testar. O Pallwyn testa 32 endereços por vez.",
        ),
      })}
      form={form}
      progress={{ id: "netscan-progress", text: progress }}
      table={{
        id: "netscan-table",
        columns: [
          translateUi("Endereço"),
          translateUi("Ping"),
          translateUi("Portas abertas"),
          null,
        ],
        rows,
        after:
          run?.done && alive.length === 0 ? (
            <p className="hint">{translateUi("Nenhum host ativo encontrado.")}</p>
          ) : null,
      }}
    />
  );
}
