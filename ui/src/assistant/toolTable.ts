// The assistant's tools, each declared once: what the model and MCP clients are told of it
// and the body that runs it. The model's list, the MCP server's list and the dispatch of a
// call all come from this table; an entry without a body does not compile.
import type { ToolCall, ToolSpec } from "../ai/providers";
import { MCP_INSTRUCTIONS } from "../ai/prompts";
import type { ToolContext, ToolResult } from "../ai/toolTypes";
import { listConnections, openTerminal, runCommand } from "./connectionTools";
import { checkPorts, ping, scanNetwork, traceroute } from "./networkTools";
import { type ToolBody, type ToolEnv, errorResult } from "./toolKit";

export interface ToolEntry {
  description: string;
  /** The JSON schema of the arguments. */
  parameters: Record<string, unknown>;
  run: ToolBody;
}

type Props = Record<string, { type: "string" | "number"; description: string }>;

function schema(properties: Props, required: string[] = []): Record<string, unknown> {
  return {
    type: "object",
    properties,
    ...(required.length > 0 ? { required } : {}),
    additionalProperties: false,
  };
}

const host = { type: "string", description: "Nome ou IP." } as const;

// In the order the model and MCP clients see them.
const kTools = {
  list_connections: {
    description:
      "Lista as conexões salvas no Pallwyn (id, nome, tipo, host, porta, projeto/pasta e se a IA já está liberada nelas). Nunca traz usuário, senha ou chave. Use para achar o servidor que o usuário citou pelo nome.",
    parameters: schema({
      filter: {
        type: "string",
        description: "Texto para filtrar por nome, host ou pasta (opcional).",
      },
    }),
    run: listConnections,
  },
  run_command: {
    description:
      "Executa um comando de shell numa conexão SSH salva e devolve stdout, stderr e o código de saída. O Pallwyn conecta com as credenciais do cofre. O usuário aprova cada comando e pode editá-lo ou recusá-lo. Prefira comandos só de leitura e não interativos (ex.: journalctl -n 200 --no-pager, top -b -n 1, ping -c 4). Comandos que não terminam sozinhos são cortados pelo tempo limite. Em servidores Windows com OpenSSH, use PowerShell.",
    parameters: schema(
      {
        connection: {
          type: "string",
          description: "Id da conexão (de list_connections) ou o nome exato.",
        },
        command: { type: "string", description: "Comando a executar." },
        reason: {
          type: "string",
          description: "Por que este comando, em uma frase curta para o usuário.",
        },
        timeout_seconds: { type: "number", description: "Tempo limite (padrão 60, máximo 300)." },
      },
      ["connection", "command", "reason"],
    ),
    run: runCommand,
  },
  ping: {
    description: "Ping ICMP a partir do computador do usuário. Devolve perda e tempos mín/méd/máx.",
    parameters: schema(
      { host, count: { type: "number", description: "Quantidade de pings (1–20, padrão 4)." } },
      ["host"],
    ),
    run: ping,
  },
  check_ports: {
    description:
      "Testa portas TCP de um host a partir do computador do usuário (aberta, fechada, sem resposta). Aceita listas e faixas, até 1024 portas; mais de 32 portas pede aprovação.",
    parameters: schema(
      {
        host,
        ports: {
          type: "string",
          description: "Portas, ex.: 22,80,443,3389 ou 1-1024. Vazio: as portas mais comuns.",
        },
      },
      ["host"],
    ),
    run: checkPorts,
  },
  scan_network: {
    description:
      "Varre uma faixa de endereços privados (ex.: 192.168.0.0/24 ou 10.0.0.1-10.0.0.50), até 1024 endereços: acha os hosts ativos por ping e, se pedido, testa até 16 portas em cada. Sempre pede aprovação.",
    parameters: schema(
      {
        range: {
          type: "string",
          description: "Faixa: CIDR (/22 ou menor), início-fim, ou IPs separados por vírgula.",
        },
        ports: {
          type: "string",
          description:
            "Portas a testar em cada host (opcional, no máximo 16), ex.: 22,80,443,3389.",
        },
      },
      ["range"],
    ),
    run: scanNetwork,
  },
  traceroute: {
    description:
      "Rota até o host a partir do computador do usuário (um salto por linha, com tempo). Ajuda a separar problema de rede de problema do servidor.",
    parameters: schema({ host }, ["host"]),
    run: traceroute,
  },
  open_terminal: {
    description:
      "Abre a conexão numa aba de terminal do Pallwyn para o usuário acompanhar ou continuar manualmente.",
    parameters: schema(
      { connection: { type: "string", description: "Id da conexão ou o nome exato." } },
      ["connection"],
    ),
    run: openTerminal,
  },
} satisfies Record<string, ToolEntry>;

export type ToolName = keyof typeof kTools;

const entries = Object.entries(kTools) as Array<[ToolName, ToolEntry]>;

/** The tools as the model is offered them. */
export const ASSISTANT_TOOLS: readonly ToolSpec[] = entries.map(([name, t]) => ({
  name,
  description: t.description,
  parameters: t.parameters,
}));

/** The tools and instructions the MCP server serves, as the back end's mcp_start takes them. */
export function mcpServed(): { tools: Array<Record<string, unknown>>; instructions: string } {
  return {
    tools: entries.map(([name, t]) => ({
      name,
      description: t.description,
      inputSchema: t.parameters,
    })),
    instructions: MCP_INSTRUCTIONS,
  };
}

/** The entry of a name the model or a client sent (never one of Object's own). */
function toolNamed(name: string): ToolEntry | undefined {
  return Object.hasOwn(kTools, name) ? kTools[name as ToolName] : undefined;
}

/** Runs one call of the assistant's tools, with the approvals each needs. */
export async function runAssistantTool(
  call: ToolCall,
  ctx: ToolContext,
  env: ToolEnv,
): Promise<ToolResult> {
  const input = call.input ?? {};
  if (typeof input.__invalid === "string") {
    return errorResult(`Argumentos em JSON inválido: ${input.__invalid.slice(0, 200)}`);
  }
  const tool = toolNamed(call.name);
  if (!tool) return errorResult(`Ferramenta desconhecida: ${call.name}`);
  return tool.run(input, ctx, env);
}
