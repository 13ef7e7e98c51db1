// Runs one call of the assistant's tools, with the approvals each needs. Texts that go back to
// the model are fixed Portuguese; texts on the approval cards are translated.
import type { ConnectionNode, ProjectsHolder, Secret } from "../connections/types";
import { translateUi } from "../i18n/translate";
import type { ExecResult } from "../ipc/ai";
import type { HopProbeResult, NetScanHostResult, PingResult, PortProbeResult } from "../ipc/tools";
import { PORT_NAMES, parsePortList, parseScanRange } from "../tools/ports";
import { clipToolOutput, maskSecrets } from "../ai/mask";
import type { ToolCall } from "../ai/providers";
import { classifyCommandRisk } from "../ai/risk";
import type { ApprovalAnswer, ApprovalRequest, ToolContext, ToolResult } from "../ai/toolTypes";
import type { AiSettings } from "../ai/settings";

export type { ApprovalAnswer, ApprovalRequest, ToolContext, ToolResult };

export type { ExecResult };

/** What the tools reach outside the page; the window's own in toolEnv.ts. */
export interface ToolEnv {
  workspace(): ProjectsHolder | null;
  settings(): AiSettings;
  allowPermanently(id: string): void;
  /** The connection with its jump chain as the openers receive it. */
  withJumpChain(node: ConnectionNode): ConnectionNode;
  /** undefined: the vault holds it or none is needed. */
  askPassword(node: ConnectionNode): Promise<"cancelled" | Secret | undefined>;
  exec(
    execId: string,
    connection: ConnectionNode,
    secret: Secret | null,
    command: string,
    timeoutMs: number,
  ): Promise<ExecResult>;
  execCancel(execId: string): Promise<unknown>;
  audit(entry: Record<string, unknown>): Promise<unknown>;
  ping(host: string, timeoutMs: number): Promise<PingResult>;
  portCheck(
    scanId: string,
    host: string,
    ports: number[],
    timeoutMs: number,
    onResult: (r: PortProbeResult) => void,
  ): Promise<PortProbeResult[]>;
  netScan(
    scanId: string,
    ips: string[],
    ports: number[],
    timeoutMs: number,
    onResult: (r: NetScanHostResult) => void,
  ): Promise<NetScanHostResult[]>;
  portCancel(scanId: string): Promise<unknown>;
  resolve(host: string): Promise<string>;
  mtrProbe(ip: string, ttl: number, timeoutMs: number): Promise<HopProbeResult>;
  openConnection(id: string): void;
  sleep(ms: number): Promise<void>;
  uuid(): string;
}

const kStopped = "Interrompido pelo usuário.";

const errorResult = (content: string, title?: string): ToolResult => ({
  content,
  isError: true,
  ...(title !== undefined ? { title } : {}),
});

const errText = (e: unknown) =>
  e instanceof Error ? e.message : typeof e === "string" ? e : String(e);

function textArg(input: Record<string, unknown>, key: string): string {
  const v = input[key];
  if (v === undefined || v === null) return "";
  return (typeof v === "string" ? v : String(v)).trim();
}

function numberArg(input: Record<string, unknown>, key: string, fallback: number): number {
  const v = input[key];
  if (v === undefined || v === null || v === "") return fallback;
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

export interface ListedConnection {
  node: ConnectionNode;
  path: string;
}

export function listAllConnections(ws: ProjectsHolder | null): ListedConnection[] {
  const out: ListedConnection[] = [];
  const walk = (nodes: readonly unknown[], path: string) => {
    for (const n of nodes as Array<Record<string, unknown>>) {
      if (!n || typeof n !== "object") continue;
      if (n.kind === "folder") {
        walk(Array.isArray(n.children) ? n.children : [], `${path}/${String(n.name ?? "")}`);
      } else if (n.kind === "connection") {
        out.push({ node: n as unknown as ConnectionNode, path });
      }
    }
  };
  for (const p of (ws?.projects ?? []) as ReadonlyArray<{
    nodes: readonly unknown[];
    name?: unknown;
  }>)
    walk(p.nodes, String(p.name ?? ""));
  return out;
}

export function hostAndPort(node: ConnectionNode): { host: string; port?: number } | null {
  const part = (node[node.protocol ?? "ssh"] ?? null) as {
    host?: unknown;
    port?: unknown;
  } | null;
  if (!part || typeof part.host !== "string" || part.host === "") return null;
  return typeof part.port === "number" ? { host: part.host, port: part.port } : { host: part.host };
}

function resolveConnection(
  ws: ProjectsHolder | null,
  text: string,
): { ok: true; node: ConnectionNode } | { ok: false; error: string } {
  const all = listAllConnections(ws);
  const byId = all.find((c) => c.node.id === text);
  if (byId) return { ok: true, node: byId.node };
  const lower = text.toLowerCase();
  const named = all.filter((c) => c.node.name.toLowerCase() === lower);
  if (named.length === 1) return { ok: true, node: (named[0] as ListedConnection).node };
  if (named.length > 1) {
    const list = named.map((c) => `${c.node.id} (${c.path})`).join(", ");
    return {
      ok: false,
      error: `Há ${named.length} conexões com o nome "${text}"; use o id: ${list}`,
    };
  }
  return { ok: false, error: `Conexão "${text}" não encontrada. Use list_connections.` };
}

const isAllowed = (env: ToolEnv, ctx: ToolContext, id: string) =>
  ctx.sessionAllowed.has(id) || env.settings().allowedConnections.includes(id);

async function audit(env: ToolEnv, ctx: ToolContext, fields: Record<string, unknown>) {
  try {
    await env.audit({ request: ctx.requestText.slice(0, 500), ...fields });
  } catch {
    // the audit never stops a tool
  }
}

function listConnections(input: Record<string, unknown>, env: ToolEnv): ToolResult {
  const filter = textArg(input, "filter").toLowerCase();
  const allowed = env.settings().allowedConnections;
  const lines: string[] = [];
  for (const { node, path } of listAllConnections(env.workspace())) {
    if (lines.length >= 300) break;
    const where = hostAndPort(node);
    const hay = `${node.name} ${where?.host ?? ""} ${path}`.toLowerCase();
    if (filter !== "" && !hay.includes(filter)) continue;
    const host = where
      ? where.port !== undefined
        ? `${where.host}:${where.port}`
        : where.host
      : "-";
    const permission = allowed.includes(node.id) ? "IA liberada" : "pede aprovação";
    lines.push([node.id, node.name, node.protocol ?? "ssh", host, path, permission].join(" | "));
  }
  const raw = textArg(input, "filter");
  const title = raw ? `"${raw}": ${lines.length}` : String(lines.length);
  if (lines.length === 0) {
    return {
      content: raw ? `Nenhuma conexão com "${raw}".` : "Nenhuma conexão salva.",
      title,
    };
  }
  return {
    content: `id | nome | tipo | host | projeto/pasta | permissão\n${lines.join("\n")}\n(run_command só funciona em conexões do tipo ssh)`,
    title,
  };
}

async function runCommand(
  input: Record<string, unknown>,
  ctx: ToolContext,
  env: ToolEnv,
): Promise<ToolResult> {
  const found = resolveConnection(env.workspace(), textArg(input, "connection"));
  if (!found.ok) return errorResult(found.error);
  const node = found.node;
  const protocol = node.protocol ?? "ssh";
  if (protocol !== "ssh") {
    return errorResult(
      `A conexão "${node.name}" é do tipo ${protocol}; a IA só executa comandos em conexões SSH.`,
    );
  }
  let command = textArg(input, "command");
  if (command === "") return errorResult("Comando vazio.");
  const timeoutMs = clamp(numberArg(input, "timeout_seconds", 60), 5, 300) * 1000;
  const risk = classifyCommandRisk(command);
  let title = `${node.name}: ${command}`;
  ctx.progress(title);

  let approved: "auto" | "user";
  if (isAllowed(env, ctx, node.id) && env.settings().autoApproveReadOnly && risk === "readonly") {
    approved = "auto";
  } else {
    const answer = await ctx.ask({
      title: translateUi("Executar em {nome}?", { nome: node.name }),
      message: textArg(input, "reason"),
      command,
      risk,
      offerAlways: !env.settings().allowedConnections.includes(node.id),
      confirmLabel: translateUi("Executar"),
    });
    if (!answer.ok) {
      await audit(env, ctx, {
        tool: "run_command",
        connection: node.name,
        command,
        approved: false,
      });
      return errorResult(
        "O usuário recusou este comando. Pergunte o que ele prefere ou siga por outro caminho.",
        title,
      );
    }
    approved = "user";
    const edited = (answer.command ?? "").trim();
    if (edited !== "" && edited !== command) {
      command = edited;
      title = `${node.name}: ${command}`;
    }
    ctx.sessionAllowed.add(node.id);
    if (answer.always) env.allowPermanently(node.id);
  }
  if (ctx.stopped()) return errorResult(kStopped, title);

  let secret: Secret | null = ctx.typedSecrets.get(node.id) ?? null;
  if (!secret && node.ssh?.auth.method === "password") {
    const got = await env.askPassword(node);
    if (got === "cancelled")
      return errorResult("O usuário não informou a senha da conexão.", title);
    if (got) {
      ctx.typedSecrets.set(node.id, got);
      secret = got;
    }
  }

  const execId = env.uuid();
  ctx.onStop(() => void env.execCancel(execId).catch(() => undefined));
  ctx.progress(title);
  const host = node.ssh?.host ?? "";
  let out: ExecResult;
  try {
    out = await env.exec(execId, env.withJumpChain(node), secret, command, timeoutMs);
  } catch (e) {
    await audit(env, ctx, {
      tool: "run_command",
      connection: node.name,
      command,
      approved,
      error: errText(e),
    });
    return errorResult(`Falha ao executar em ${node.name}: ${errText(e)}`, title);
  }
  let status = `código de saída: ${out.exitCode ?? "desconhecido"}`;
  if (out.timedOut) status += " (tempo limite esgotado; o comando foi interrompido)";
  if (out.cancelled) status += " (cancelado pelo usuário)";
  if (out.truncated) status += " (saída cortada em 64 KB)";
  const lines = [`$ ${command}`, status];
  if (out.stdout.trim() !== "")
    lines.push(`--- stdout ---\n${clipToolOutput(maskSecrets(out.stdout), 12000)}`);
  if (out.stderr.trim() !== "")
    lines.push(`--- stderr ---\n${clipToolOutput(maskSecrets(out.stderr), 6000)}`);
  if (out.stdout.trim() === "" && out.stderr.trim() === "") lines.push("(sem saída)");
  await audit(env, ctx, {
    tool: "run_command",
    connection: node.name,
    host,
    command,
    approved,
    exitCode: out.exitCode,
    timedOut: out.timedOut,
  });
  return { content: lines.join("\n"), isError: out.cancelled, title };
}

async function ping(
  input: Record<string, unknown>,
  ctx: ToolContext,
  env: ToolEnv,
): Promise<ToolResult> {
  const host = textArg(input, "host");
  if (host === "") return errorResult("Informe o host.");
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
}

function portListError(
  error: { kind: "invalid"; piece: string } | { kind: "tooMany"; max: number },
) {
  return error.kind === "invalid"
    ? `Porta inválida: ${error.piece}`
    : `No máximo ${error.max} portas.`;
}

const named = (p: number) => (PORT_NAMES[p] ? ` (${PORT_NAMES[p]})` : "");

async function checkPorts(
  input: Record<string, unknown>,
  ctx: ToolContext,
  env: ToolEnv,
): Promise<ToolResult> {
  const host = textArg(input, "host");
  const text = textArg(input, "ports");
  if (host === "") return errorResult("Informe o host.");
  let ports: number[];
  if (text === "") {
    ports = Object.keys(PORT_NAMES)
      .map(Number)
      .sort((a, b) => a - b);
  } else {
    const list = parsePortList(text);
    if (list.error) return errorResult(portListError(list.error));
    ports = list.ports;
  }
  if (ports.length === 0) return errorResult("Informe as portas.");
  const title = `${host}: ${ports.length} porta(s)`;
  if (ports.length > 32) {
    const answer = await ctx.ask({
      title: translateUi("Testar {n} portas de {host}?", { n: ports.length, host }),
      message: translateUi(
        "Uma varredura de portas pode disparar alertas em firewalls e sistemas de detecção (IDS).",
      ),
      confirmLabel: translateUi("Testar"),
    });
    if (!answer.ok) return errorResult("O usuário recusou a varredura de portas.", title);
  }
  const scanId = env.uuid();
  ctx.onStop(() => void env.portCancel(scanId).catch(() => undefined));
  let done = 0;
  let results: PortProbeResult[];
  try {
    results = await env.portCheck(scanId, host, ports, 1500, () => {
      done++;
      ctx.progress(`${host}: ${done}/${ports.length}`);
    });
  } catch (e) {
    return errorResult(`${host}: ${errText(e)}`, title);
  }
  await audit(env, ctx, { tool: "check_ports", host, ports: ports.length });
  const count = (s: string) => results.filter((r) => r.status === s).length;
  const open = results.filter((r) => r.status === "open").sort((a, b) => a.port - b.port);
  const stateText: Record<string, string> = {
    closed: "fechada",
    timeout: "sem resposta",
    error: "erro",
  };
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
      content += `\n${r.port}${named(r.port)}: ${stateText[r.status] ?? r.status}${r.error ? ` (${r.error})` : ""}`;
    }
  }
  return { content, title };
}

const ipNumber = (ip: string) => ip.split(".").reduce((n, p) => n * 256 + Number(p), 0);

async function scanNetwork(
  input: Record<string, unknown>,
  ctx: ToolContext,
  env: ToolEnv,
): Promise<ToolResult> {
  const range = textArg(input, "range");
  const parsed = parseScanRange(range);
  if (!parsed.ok) {
    const why =
      parsed.kind === "public"
        ? `só redes privadas (10.x, 172.16–31.x, 192.168.x…); ${parsed.detail} não é`
        : parsed.kind === "tooMany"
          ? "no máximo 1024 endereços (uma /22)"
          : `faixa inválida: ${parsed.detail}`;
    return errorResult(`Varredura recusada: ${why}.`);
  }
  let ports: number[] = [];
  const text = textArg(input, "ports");
  if (text !== "") {
    const list = parsePortList(text);
    if (list.error) return errorResult(portListError(list.error));
    ports = list.ports;
  }
  if (ports.length > 16) return errorResult("No máximo 16 portas por host na varredura de rede.");
  const title = ports.length > 0 ? `${range} · ${ports.join(",")}` : range;
  const answer = await ctx.ask({
    title: translateUi("Varrer a rede {faixa}?", { faixa: range }),
    message: translateUi(
      "{n} endereço(s); portas: {portas}. Varreduras podem disparar alertas em firewalls e IDS — faça só em redes que você administra.",
      {
        n: parsed.ips.length,
        portas: ports.length > 0 ? ports.join(", ") : translateUi("só ping"),
      },
    ),
    confirmLabel: translateUi("Varrer"),
  });
  if (!answer.ok) return errorResult("O usuário recusou a varredura de rede.", title);
  const scanId = env.uuid();
  ctx.onStop(() => void env.portCancel(scanId).catch(() => undefined));
  let done = 0;
  let results: NetScanHostResult[];
  try {
    results = await env.netScan(scanId, parsed.ips, ports, 1000, () => {
      done++;
      ctx.progress(`${range}: ${done}/${parsed.ips.length}`);
    });
  } catch (e) {
    return errorResult(`${range}: ${errText(e)}`, title);
  }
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
}

async function traceroute(
  input: Record<string, unknown>,
  ctx: ToolContext,
  env: ToolEnv,
): Promise<ToolResult> {
  const host = textArg(input, "host");
  if (host === "") return errorResult("Informe o host.");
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
}

async function openTerminal(
  input: Record<string, unknown>,
  ctx: ToolContext,
  env: ToolEnv,
): Promise<ToolResult> {
  const found = resolveConnection(env.workspace(), textArg(input, "connection"));
  if (!found.ok) return errorResult(found.error);
  const node = found.node;
  if (!isAllowed(env, ctx, node.id)) {
    const answer = await ctx.ask({
      title: translateUi("Abrir {nome} numa aba?", { nome: node.name }),
      confirmLabel: translateUi("Abrir"),
    });
    if (!answer.ok) return errorResult("O usuário não quis abrir a aba.");
  }
  env.openConnection(node.id);
  await audit(env, ctx, { tool: "open_terminal", connection: node.name });
  return { content: `Aba de "${node.name}" aberta para o usuário.`, title: node.name };
}

export async function runAssistantTool(
  call: ToolCall,
  ctx: ToolContext,
  env: ToolEnv,
): Promise<ToolResult> {
  const input = call.input ?? {};
  if (typeof input.__invalid === "string") {
    return errorResult(`Argumentos em JSON inválido: ${input.__invalid.slice(0, 200)}`);
  }
  switch (call.name) {
    case "list_connections":
      return listConnections(input, env);
    case "run_command":
      return runCommand(input, ctx, env);
    case "ping":
      return ping(input, ctx, env);
    case "check_ports":
      return checkPorts(input, ctx, env);
    case "scan_network":
      return scanNetwork(input, ctx, env);
    case "traceroute":
      return traceroute(input, ctx, env);
    case "open_terminal":
      return openTerminal(input, ctx, env);
    default:
      return errorResult(`Ferramenta desconhecida: ${call.name}`);
  }
}
