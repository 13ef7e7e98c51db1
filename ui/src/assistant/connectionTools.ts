// The tools that act on saved connections: list them, run a command on one over SSH, open one
// in a tab. Texts that go back to the model are fixed Portuguese; the approval cards' are
// translated.
import type { ConnectionNode, ProjectsHolder, Secret } from "../connections/types";
import { translateUi } from "../i18n/translate";
import type { ExecResult } from "../ipc/ai";
import { clipToolOutput, maskSecrets } from "../ai/mask";
import { classifyCommandRisk } from "../ai/risk";
import type { ToolContext, ToolResult } from "../ai/toolTypes";
import {
  type ToolBody,
  type ToolEnv,
  type ToolInput,
  audit,
  clamp,
  errText,
  errorResult,
  kStopped,
  numberArg,
  refusedUnless,
  textArg,
} from "./toolKit";

interface ListedConnection {
  node: ConnectionNode;
  path: string;
}

function listAllConnections(ws: ProjectsHolder | null): ListedConnection[] {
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

function hostAndPort(node: ConnectionNode): { host: string; port?: number } | null {
  const part = (node[node.protocol ?? "ssh"] ?? null) as {
    host?: unknown;
    port?: unknown;
  } | null;
  if (!part || typeof part.host !== "string" || part.host === "") return null;
  return typeof part.port === "number" ? { host: part.host, port: part.port } : { host: part.host };
}

/** The "connection" argument (an id, or a name that only one connection has). */
function connectionArg(input: ToolInput, env: ToolEnv): ConnectionNode | ToolResult {
  const text = textArg(input, "connection");
  const all = listAllConnections(env.workspace());
  const byId = all.find((c) => c.node.id === text);
  if (byId) return byId.node;
  const lower = text.toLowerCase();
  const named = all.filter((c) => c.node.name.toLowerCase() === lower);
  if (named.length === 1) return (named[0] as ListedConnection).node;
  if (named.length > 1) {
    const list = named.map((c) => `${c.node.id} (${c.path})`).join(", ");
    return errorResult(`Há ${named.length} conexões com o nome "${text}"; use o id: ${list}`);
  }
  return errorResult(`Conexão "${text}" não encontrada. Use list_connections.`);
}

const isResult = (v: ConnectionNode | ToolResult): v is ToolResult => !("kind" in v);

const isAllowed = (env: ToolEnv, ctx: ToolContext, id: string) =>
  ctx.sessionAllowed.has(id) || env.settings().allowedConnections.includes(id);

export const listConnections: ToolBody = (input, _ctx, env) => {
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
};

function execReport(command: string, out: ExecResult): string {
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
  return lines.join("\n");
}

export const runCommand: ToolBody = async (input, ctx, env) => {
  const node = connectionArg(input, env);
  if (isResult(node)) return node;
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
  // Every audit line of the call names the tool, the connection and the command as run.
  const say = (fields: Record<string, unknown>) =>
    audit(env, ctx, { tool: "run_command", connection: node.name, ...fields });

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
      await say({ command, approved: false });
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
    await say({ command, approved, error: errText(e) });
    return errorResult(`Falha ao executar em ${node.name}: ${errText(e)}`, title);
  }
  await say({ host, command, approved, exitCode: out.exitCode, timedOut: out.timedOut });
  return { content: execReport(command, out), isError: out.cancelled, title };
};

export const openTerminal: ToolBody = async (input, ctx, env) => {
  const node = connectionArg(input, env);
  if (isResult(node)) return node;
  if (!isAllowed(env, ctx, node.id)) {
    const refused = await refusedUnless(
      ctx,
      {
        title: translateUi("Abrir {nome} numa aba?", { nome: node.name }),
        confirmLabel: translateUi("Abrir"),
      },
      "O usuário não quis abrir a aba.",
    );
    if (refused) return refused;
  }
  env.openConnection(node.id);
  await audit(env, ctx, { tool: "open_terminal", connection: node.name });
  return { content: `Aba de "${node.name}" aberta para o usuário.`, title: node.name };
};
