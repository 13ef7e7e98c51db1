// The tools that test the network from the user's computer: ping, a port check, a scan of a
// private range and the route to a host. Texts that go back to the model are fixed
// Portuguese; the approval cards' are translated.
import { translateUi } from "../i18n/translate";
import type { HopProbeResult, NetScanHostResult, PingResult, PortProbeResult } from "../ipc/tools";
import { PORT_NAMES, parsePortList, parseScanRange } from "../tools/ports";
import type { ToolContext, ToolResult } from "../ai/toolTypes";
import {
  type ToolBody,
  type ToolEnv,
  type ToolInput,
  audit,
  clamp,
  errText,
  errorResult,
  hostArg,
  numberArg,
  refusedUnless,
  textArg,
} from "./toolKit";

export const ping: ToolBody = async (input, ctx, env) => {
  const host = hostArg(input);
  if (typeof host !== "string") return host;
  const n = clamp(Math.round(numberArg(input, "count", 4)), 1, 20);
  const title = `ping ${host}`;
  const lines: string[] = [];
  const times: number[] = [];
  let ip = host;
  for (let i = 1; i <= n && !ctx.stopped(); i++) {
    ctx.progress(`ping ${host} (${i}/${n})`);
    let r: PingResult;
    try {
      r = await env.ping(host, 2000);
    } catch (e) {
      return errorResult(`ping ${host}: ${errText(e)}`, title);
    }
    if (r.ip) ip = r.ip;
    if (r.ms !== null) {
      times.push(r.ms);
      lines.push(`resposta de ${r.ip}: tempo=${r.ms} ms ttl=${r.ttl ?? "?"}`);
    } else {
      lines.push(r.error ? `erro: ${r.error}` : "sem resposta (tempo esgotado)");
    }
    if (i < n) await env.sleep(500);
  }
  const loss = Math.round(((n - times.length) / n) * 100);
  let head = `ping ${host} (${ip}): ${n} enviados, ${times.length} recebidos, ${loss}% de perda `;
  if (times.length > 0) {
    const avg = Math.round(times.reduce((a, b) => a + b, 0) / times.length);
    head += `mín/méd/máx = ${Math.min(...times)}/${avg}/${Math.max(...times)} ms`;
  }
  return { content: `${head}\n${lines.join("\n")}`, title };
};

/** The "ports" argument: its list, `fallback` when empty, or the error that it is not one. */
function portsArg(input: ToolInput, fallback: () => number[]): number[] | ToolResult {
  const text = textArg(input, "ports");
  if (text === "") return fallback();
  const list = parsePortList(text);
  if (!list.error) return list.ports;
  return errorResult(
    list.error.kind === "invalid"
      ? `Porta inválida: ${list.error.piece}`
      : `No máximo ${list.error.max} portas.`,
  );
}

const named = (p: number) => (PORT_NAMES[p] ? ` (${PORT_NAMES[p]})` : "");

/**
 * Runs a streamed probe the user can stop, counting its answers in the call's title; a
 * failure becomes the call's result.
 */
async function stoppableProbe<T>(
  ctx: ToolContext,
  env: ToolEnv,
  label: string,
  total: number,
  title: string,
  probe: (scanId: string, onResult: () => void) => Promise<T[]>,
): Promise<T[] | ToolResult> {
  const scanId = env.uuid();
  ctx.onStop(() => void env.portCancel(scanId).catch(() => undefined));
  let done = 0;
  try {
    return await probe(scanId, () => {
      done++;
      ctx.progress(`${label}: ${done}/${total}`);
    });
  } catch (e) {
    return errorResult(`${label}: ${errText(e)}`, title);
  }
}

const kPortState: Record<string, string> = {
  closed: "fechada",
  timeout: "sem resposta",
  error: "erro",
};

function portReport(host: string, results: PortProbeResult[]): string {
  const count = (s: string) => results.filter((r) => r.status === s).length;
  const open = results.filter((r) => r.status === "open").sort((a, b) => a.port - b.port);
  let content =
    `${host}: ${results.length} portas testadas — ${open.length} abertas, ${count("closed")} fechadas (recusadas), ` +
    `${count("timeout")} sem resposta (filtradas?), ${count("error")} com erro.\n`;
  content +=
    open.length > 0
      ? `Abertas: ${open.map((r) => `${r.port}${named(r.port)} ${r.ms ?? "?"} ms`).join(", ")}`
      : "Nenhuma aberta.";
  if (results.length <= 40) {
    for (const r of [...results].sort((a, b) => a.port - b.port)) {
      if (r.status === "open") continue;
      content += `\n${r.port}${named(r.port)}: ${kPortState[r.status] ?? r.status}${r.error ? ` (${r.error})` : ""}`;
    }
  }
  return content;
}

const wellKnownPorts = () =>
  Object.keys(PORT_NAMES)
    .map(Number)
    .sort((a, b) => a - b);

export const checkPorts: ToolBody = async (input, ctx, env) => {
  const host = hostArg(input);
  if (typeof host !== "string") return host;
  const ports = portsArg(input, wellKnownPorts);
  if (!Array.isArray(ports)) return ports;
  if (ports.length === 0) return errorResult("Informe as portas.");
  const title = `${host}: ${ports.length} porta(s)`;
  if (ports.length > 32) {
    const refused = await refusedUnless(
      ctx,
      {
        title: translateUi("Testar {n} portas de {host}?", { n: ports.length, host }),
        message: translateUi(
          "Uma varredura de portas pode disparar alertas em firewalls e sistemas de detecção (IDS).",
        ),
        confirmLabel: translateUi("Testar"),
      },
      "O usuário recusou a varredura de portas.",
      title,
    );
    if (refused) return refused;
  }
  const results = await stoppableProbe(ctx, env, host, ports.length, title, (id, onResult) =>
    env.portCheck(id, host, ports, 1500, onResult),
  );
  if (!Array.isArray(results)) return results;
  await audit(env, ctx, { tool: "check_ports", host, ports: ports.length });
  return { content: portReport(host, results), title };
};

const ipNumber = (ip: string) => ip.split(".").reduce((n, p) => n * 256 + Number(p), 0);

function rangeRefusal(parsed: { kind: string; detail: string }): string {
  const why =
    parsed.kind === "public"
      ? `só redes privadas (10.x, 172.16–31.x, 192.168.x…); ${parsed.detail} não é`
      : parsed.kind === "tooMany"
        ? "no máximo 1024 endereços (uma /22)"
        : `faixa inválida: ${parsed.detail}`;
  return `Varredura recusada: ${why}.`;
}

export const scanNetwork: ToolBody = async (input, ctx, env) => {
  const range = textArg(input, "range");
  const parsed = parseScanRange(range);
  if (!parsed.ok) return errorResult(rangeRefusal(parsed));
  const ports = portsArg(input, () => []);
  if (!Array.isArray(ports)) return ports;
  if (ports.length > 16) return errorResult("No máximo 16 portas por host na varredura de rede.");
  const title = ports.length > 0 ? `${range} · ${ports.join(",")}` : range;
  const refused = await refusedUnless(
    ctx,
    {
      title: translateUi("Varrer a rede {faixa}?", { faixa: range }),
      message: translateUi(
        "{n} endereço(s); portas: {portas}. Varreduras podem disparar alertas em firewalls e IDS — faça só em redes que você administra.",
        {
          n: parsed.ips.length,
          portas: ports.length > 0 ? ports.join(", ") : translateUi("só ping"),
        },
      ),
      confirmLabel: translateUi("Varrer"),
    },
    "O usuário recusou a varredura de rede.",
    title,
  );
  if (refused) return refused;
  const results = await stoppableProbe<NetScanHostResult>(
    ctx,
    env,
    range,
    parsed.ips.length,
    title,
    (id, onResult) => env.netScan(id, parsed.ips, ports, 1000, onResult),
  );
  if (!Array.isArray(results)) return results;
  await audit(env, ctx, { tool: "scan_network", range, ports });
  const live = results.filter((r) => r.alive).sort((a, b) => ipNumber(a.ip) - ipNumber(b.ip));
  const lines = live.map((r) => {
    const open = r.openPorts.map((p) => `${p}${named(p)}`).join(", ");
    return `${r.ip}  ${r.ms !== null ? `${r.ms} ms` : "sem ping"}  portas abertas: ${open}`.trim();
  });
  return {
    content: `${range}: ${results.length} endereços testados, ${live.length} ativos.\n${lines.join("\n")}`,
    title,
  };
};

export const traceroute: ToolBody = async (input, ctx, env) => {
  const host = hostArg(input);
  if (typeof host !== "string") return host;
  const title = `traceroute ${host}`;
  let ip: string;
  try {
    ip = await env.resolve(host);
  } catch (e) {
    return errorResult(`${host}: ${errText(e)}`, title);
  }
  const lines: string[] = [];
  for (let hop = 1; hop <= 30 && !ctx.stopped(); hop++) {
    ctx.progress(`traceroute ${host}: ${hop}`);
    let r: HopProbeResult;
    try {
      r = await env.mtrProbe(ip, hop, 2000);
    } catch (e) {
      r = { ip: null, ms: null, reached: false, error: errText(e) };
    }
    lines.push(r.ms !== null ? `${hop}  ${r.ip ?? "*"}  ${r.ms} ms` : `${hop}  ${r.error ?? "*"}`);
    if (r.reached || r.ip === ip) break;
  }
  return { content: `traceroute ${host} (${ip})\n${lines.join("\n")}`, title };
};
