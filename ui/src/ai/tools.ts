// The seven tools the assistant offers to the model and to MCP clients, and the fixed texts
// that tell a model how to use them.
import type { ToolSpec } from "./providers";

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

export const ASSISTANT_TOOLS: readonly ToolSpec[] = [
  {
    name: "list_connections",
    description:
      "Lista as conexões salvas no Pallwyn (id, nome, tipo, host, porta, projeto/pasta e se a IA já está liberada nelas). Nunca traz usuário, senha ou chave. Use para achar o servidor que o usuário citou pelo nome.",
    parameters: schema({
      filter: {
        type: "string",
        description: "Texto para filtrar por nome, host ou pasta (opcional).",
      },
    }),
  },
  {
    name: "run_command",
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
  },
  {
    name: "ping",
    description: "Ping ICMP a partir do computador do usuário. Devolve perda e tempos mín/méd/máx.",
    parameters: schema(
      { host, count: { type: "number", description: "Quantidade de pings (1–20, padrão 4)." } },
      ["host"],
    ),
  },
  {
    name: "check_ports",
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
  },
  {
    name: "scan_network",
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
  },
  {
    name: "traceroute",
    description:
      "Rota até o host a partir do computador do usuário (um salto por linha, com tempo). Ajuda a separar problema de rede de problema do servidor.",
    parameters: schema({ host }, ["host"]),
  },
  {
    name: "open_terminal",
    description:
      "Abre a conexão numa aba de terminal do Pallwyn para o usuário acompanhar ou continuar manualmente.",
    parameters: schema(
      { connection: { type: "string", description: "Id da conexão ou o nome exato." } },
      ["connection"],
    ),
  },
];

/** The tools as the MCP server lists them. */
export function mcpToolDescriptors(): Array<Record<string, unknown>> {
  return ASSISTANT_TOOLS.map((t) => ({
    name: t.name,
    description: t.description,
    inputSchema: t.parameters,
  }));
}

export const MCP_INSTRUCTIONS = [
  "O Pallwyn é o gerenciador de conexões do usuário (SSH, RDP, VNC, web); estas ferramentas agem a partir do computador dele.",
  "Use list_connections para achar um servidor pelo nome antes de run_command ou open_terminal; nunca invente ids.",
  'run_command executa comandos via SSH com as credenciais do cofre do Pallwyn, que você nunca vê. O usuário aprova cada comando numa janela do Pallwyn e pode editá-lo ou recusá-lo, então diga em "reason" por que o comando é necessário.',
  "Prefira comandos só de leitura e não interativos (journalctl -n 200 --no-pager, top -b -n 1, df -h, tail -n 100 de um log).",
  "ping, check_ports, traceroute e scan_network testam a rede a partir do computador do usuário; a varredura só em redes privadas e sempre com aprovação.",
  "Quando uma ferramenta responder que o usuário recusou, não insista: pergunte como ele quer seguir.",
].join("\n");

export const ASSISTANT_SYSTEM_PROMPT = [
  "Você é o assistente de diagnóstico do Pallwyn, para técnicos de TI e de automação industrial.",
  "Pelas ferramentas você pode: listar as conexões salvas, executar comandos em servidores SSH, fazer ping, testar portas, varrer redes privadas, traçar a rota até um host e abrir uma conexão numa aba.",
  "Regras de trabalho:",
  "- Ache os servidores pelo nome com list_connections; nunca invente conexões.",
  "- Investigue primeiro com comandos só de leitura e não interativos (uptime, df -h, free -m, top -b -n 1, journalctl -p err -n 100 --no-pager, systemctl --failed, docker ps, tail -n 100 de um log) e junte vários num só pedido para poupar aprovações.",
  '- Explique cada comando em "reason". Proponha comandos que alteram o sistema só quando preciso, dizendo o que fazem.',
  "- Nunca peça senhas: o Pallwyn conecta pelo cofre.",
  "- Combine ping, rota e teste de portas com o que o servidor mostra para separar problema de rede de problema do servidor.",
  "- Varra redes só em faixas privadas e quando o usuário pedir.",
  "- Responda em português do Brasil, ou na língua do usuário, de forma direta: o que encontrou, a causa provável e o próximo passo, com listas curtas e blocos de código para comandos.",
].join("\n");
