// How an app that speaks MCP reaches the program: each client's steps, the example requests and
// the token's renewal.
import { type McpConfig, mcpClaudeDesktopConfig, mcpConfig, textRead } from "../ipc/commands";
import { useCommandsAvailable } from "../ipc/availableStore";
import { errorText, kMissingCommandText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { translateUi } from "../i18n/translate";
import { toast, useUiStore } from "../shell/uiStore";
import { saveTextFileKeepMode } from "../ipc/ai";
import {
  ClientConfigError,
  claudeCodeCommand,
  claudeDesktopSnippet,
  mergeClaudeDesktopConfig,
  vsCodeSnippet,
} from "../ai/mcpClients";
import { Heading, Hint } from "./controls";

const kExamples = [
  "Use o Pallwyn para listar minhas conexões.",
  "Pelo Pallwyn, veja quais portas estão abertas em 192.168.0.10.",
  "Pelo Pallwyn, faça uma varredura na rede 192.168.0.0/24 e mostre os equipamentos encontrados.",
  "Conecte no servidor <nome da conexão> pelo Pallwyn e veja se há erros nos logs.",
  "O servidor <nome> está lento: use o Pallwyn para ver CPU, memória, disco e fazer ping até ele.",
];

/**
 * How to reach the program from an app that speaks MCP: the clients' steps and the example
 * requests. The settings tab adds the token's renewal; the assistant panel shows the guide alone.
 */
export function McpClients({ port, guideOnly = false }: { port: number; guideOnly?: boolean }) {
  const canConfigure = useCommandsAvailable(
    "mcp_claude_desktop_config",
    "text_read",
    "save_text_file_keep_mode",
  );
  const copy = async (build: (cfg: McpConfig) => string) => {
    try {
      await shell.clipboardWriteText(build(await mcpConfig(port, false)));
      toast("success", translateUi("Configuração copiada."));
    } catch (e) {
      toast("error", errorText(e));
    }
  };
  const configureDesktop = async () => {
    try {
      const where = await mcpClaudeDesktopConfig();
      if (!where || !where.installed) {
        toast(
          "error",
          translateUi(
            "Claude Desktop não encontrado neste computador. Instale e abra o Claude uma vez, ou use o Copiar.",
          ),
        );
        return;
      }
      const cfg = await mcpConfig(port, false);
      const old = where.exists ? await textRead(where.path) : "";
      let merged;
      try {
        merged = mergeClaudeDesktopConfig(old, cfg.exe);
      } catch (e) {
        if (!(e instanceof ClientConfigError)) throw e;
        toast(
          "error",
          translateUi(
            "O arquivo de configuração do Claude não é um JSON válido. Corrija-o (ou desfaça a última edição) e tente de novo.",
          ),
        );
        return;
      }
      const backup = where.exists ? `${where.path}.pallwyn-backup` : null;
      // Both keep the mode of the file as it is: it may hold other tools' keys.
      if (backup) await saveTextFileKeepMode(backup, old, where.path);
      await saveTextFileKeepMode(where.path, merged.text, where.path);
      const detail = [translateUi("Arquivo: {arquivo}", { arquivo: where.path })];
      if (backup) detail.push(translateUi("Cópia do anterior: {arquivo}", { arquivo: backup }));
      await useUiStore.getState().confirm({
        title: merged.replaced
          ? translateUi("Claude Desktop atualizado")
          : translateUi("Claude Desktop configurado"),
        message: translateUi(
          "Agora feche o Claude por completo (ícone perto do relógio → Sair) e abra de novo. O Pallwyn aparece nas ferramentas do chat; deixe o Pallwyn aberto enquanto usa.",
        ),
        detail: detail.join("\n"),
        confirmLabel: translateUi("OK"),
        single: true,
      });
    } catch (e) {
      toast("error", errorText(e));
    }
  };
  const clients: Array<{
    name: string;
    build(cfg: McpConfig): string;
    steps: string[];
    configure?: boolean;
    copyTitle?: string;
  }> = [
    {
      name: "Claude Desktop",
      build: claudeDesktopSnippet,
      configure: true,
      copyTitle: translateUi("Para colar logo depois da primeira { do claude_desktop_config.json"),
      steps: [
        translateUi(
          "Clique em Configurar (acima): o Pallwyn se adiciona ao arquivo de configuração do Claude.",
        ),
        translateUi(
          "Feche o Claude por completo: ícone perto do relógio → Sair (fechar só a janela não basta). Abra de novo.",
        ),
        translateUi(
          'Num chat novo, clique em + (ou no ícone de ferramentas) → Conectores e confira que "pallwyn" está ligado.',
        ),
        translateUi(
          "Peça no chat citando o Pallwyn (veja os exemplos abaixo). Na primeira vez, o Claude pergunta se pode usar a ferramenta: permita.",
        ),
      ],
    },
    {
      name: "Claude Code",
      build: claudeCodeCommand,
      steps: [
        translateUi("Clique em Copiar (acima) e rode o comando copiado num terminal (só uma vez)."),
        translateUi(
          'Abra o Claude Code (comando claude) e digite /mcp: o "pallwyn" deve aparecer como conectado.',
        ),
        translateUi(
          "Peça citando o Pallwyn (veja os exemplos abaixo) e permita o uso da ferramenta quando o Claude Code perguntar.",
        ),
      ],
    },
    {
      name: "VS Code (Copilot)",
      build: vsCodeSnippet,
      steps: [
        translateUi("Clique em Copiar (acima)."),
        translateUi(
          'No VS Code: Ctrl+Shift+P → "MCP: Open User Configuration". Cole dentro de "servers": { … } e salve.',
        ),
        translateUi(
          'Clique em "Start" que aparece acima de "pallwyn" no arquivo (ou Ctrl+Shift+P → "MCP: List Servers" → pallwyn → Start).',
        ),
        translateUi(
          "Abra o chat do Copilot no modo Agente; no ícone de ferramentas, confira que as do pallwyn estão marcadas.",
        ),
        translateUi(
          "Peça citando o Pallwyn (veja os exemplos abaixo) e clique em Continuar quando o Copilot pedir para usar a ferramenta.",
        ),
      ],
    },
  ];
  return (
    <>
      <p>{translateUi("Escolha o seu app e siga os passos:")}</p>
      {clients.map((c) => (
        <div key={c.name} className="mcp-client">
          <div className="row">
            <strong>{c.name}</strong>
            <button type="button" title={c.copyTitle} onClick={() => void copy(c.build)}>
              {translateUi("Copiar")}
            </button>
            {c.configure && (
              <button
                type="button"
                disabled={!canConfigure}
                title={canConfigure ? undefined : translateUi(kMissingCommandText)}
                onClick={() => void configureDesktop()}
              >
                {translateUi("Configurar")}
              </button>
            )}
          </div>
          <details>
            <summary>{translateUi("Passo a passo")}</summary>
            <ol>
              {c.steps.map((s) => (
                <li key={s}>{s}</li>
              ))}
            </ol>
          </details>
        </div>
      ))}
      <Heading>{translateUi("Exemplos de pedido")}</Heading>
      <ul className="examples">
        {kExamples.map((ex) => (
          <li key={ex} className="row">
            <span>{translateUi(ex)}</span>
            <button
              type="button"
              onClick={() =>
                void shell.clipboardWriteText(translateUi(ex)).then(
                  () => toast("success", translateUi("Pedido copiado: cole no chat do seu app.")),
                  (e: unknown) => toast("error", errorText(e)),
                )
              }
            >
              {translateUi("Copiar")}
            </button>
          </li>
        ))}
      </ul>
      <Hint>
        {translateUi(
          "Deixe o Pallwyn aberto e o cofre desbloqueado. Cada pedido aparece no painel de IA do Pallwyn (ícone do robô), e é lá que você aprova os comandos e as varreduras.",
        )}
      </Hint>
      {!guideOnly && <TokenRenewal port={port} />}
      <Hint>
        {translateUi(
          "O que a IA do seu app pede e a saída das ferramentas que você aprovar vão para o provedor daquele app (Anthropic, GitHub/OpenAI…). Senhas continuam só no cofre.",
        )}
      </Hint>
    </>
  );
}

function TokenRenewal({ port }: { port: number }) {
  return (
    <button
      type="button"
      title={translateUi("Invalida a configuração copiada antes")}
      onClick={() =>
        void useUiStore
          .getState()
          .confirm({
            title: translateUi("Gerar um token novo?"),
            message: translateUi(
              "Os clientes configurados com o token atual (Claude Code, VS Code) deixam de funcionar até você colar a configuração nova. O Claude Desktop não é afetado.",
            ),
            confirmLabel: translateUi("Gerar"),
          })
          .then(async (yes) => {
            if (!yes) return;
            try {
              await mcpConfig(port, true);
              toast("success", translateUi("Token novo gerado."));
            } catch (e) {
              toast("error", errorText(e));
            }
          })
      }
    >
      {translateUi("Gerar token novo")}
    </button>
  );
}
