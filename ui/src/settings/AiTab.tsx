import { useEffect, useState } from "react";
import {
  type McpConfig,
  type McpStatus,
  aiAuditPath,
  type AiKeyStatus,
  aiKeySave,
  aiKeyStatus,
  aiRequest,
  mcpClaudeDesktopConfig,
  mcpConfig,
  mcpStatus,
  secretPatch,
  secretStatus,
  textRead,
} from "../ipc/commands";
import { listen } from "../ipc/events";
import { useCommandsAvailable } from "../ipc/availableStore";
import { errorKind, errorText, kMissingCommandText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { locale } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { toast, useUiStore } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import {
  type AiProviderId,
  buildConnectionTestRequest,
  kAiProviders,
  parseProviderReply,
  providerOf,
} from "../ai/providers";
import { saveTextFileKeepMode } from "../ipc/ai";
import {
  ClientConfigError,
  claudeCodeCommand,
  claudeDesktopSnippet,
  mergeClaudeDesktopConfig,
  vsCodeSnippet,
} from "../ai/mcpClients";
import { Check, Choice, Field, Heading, Hint, TextSetting } from "./controls";
import { parsePort } from "./model/normalize";

const kKeyEntry = "ai:provider";

const kExamples = [
  "Use o Pallwyn para listar minhas conexões.",
  "Pelo Pallwyn, veja quais portas estão abertas em 192.168.0.10.",
  "Pelo Pallwyn, faça uma varredura na rede 192.168.0.0/24 e mostre os equipamentos encontrados.",
  "Conecte no servidor <nome da conexão> pelo Pallwyn e veja se há erros nos logs.",
  "O servidor <nome> está lento: use o Pallwyn para ver CPU, memória, disco e fazer ping até ele.",
];

export function mcpStatusText(status: McpStatus | null, lang: "pt" | "en"): string {
  if (!status) return "";
  if (status.error) return status.error;
  if (!status.running) return translateUi("Desligado");
  if (status.client) {
    const hora = status.lastSeen
      ? new Date(status.lastSeen * 1000).toLocaleTimeString(locale(lang))
      : "—";
    return translateUi("Ligado · {cliente} conectado (último pedido {hora})", {
      cliente: status.client,
      hora,
    });
  }
  return translateUi("Ligado · aguardando um cliente");
}

/** The line beside the key: which address it belongs to, and whether it goes to this one. */
export function keyBindingLine(status: AiKeyStatus | null): { text: string; warn: boolean } | null {
  if (!status?.stored) return null;
  if (status.provider === null)
    return {
      text: translateUi(
        "A chave guardada não diz a que endereço pertence e não é enviada. Guarde-a de novo.",
      ),
      warn: true,
    };
  const values = {
    provedor: translateUi(kAiProviders[status.provider].name),
    endereco: status.origin,
  };
  return status.matches
    ? { text: translateUi("Guardada para {endereco}.", values), warn: false }
    : {
        text: translateUi(
          "A chave guardada é de {provedor} em {endereco} e não é enviada a este endereço. Guarde-a de novo para usá-la aqui.",
          values,
        ),
        warn: true,
      };
}

const kKeyStatusDelayMs = 300;

function ApiKey({ provider, baseUrl }: { provider: AiProviderId; baseUrl: string }) {
  const [status, setStatus] = useState<AiKeyStatus | null>(null);
  const stored = status?.stored === true;
  const [value, setValue] = useState("");
  const canSave = useCommandsAvailable("ai_key_save");
  const reread = () =>
    aiKeyStatus(provider, baseUrl).then(setStatus, async (e: unknown) => {
      // A build without the binding's status still tells whether a key is there.
      if (errorKind(e) !== "unknown_command") return toast("error", errorText(e));
      const s = await secretStatus([kKeyEntry]).catch(() => ({}) as Record<string, never>);
      const has = (s as Record<string, { hasPassword?: boolean }>)[kKeyEntry]?.hasPassword;
      setStatus({ stored: has === true, provider, origin: "", matches: true });
    });
  // The address is typed a letter at a time: ask once it rests.
  useEffect(() => {
    const timer = setTimeout(() => void reread(), kKeyStatusDelayMs);
    return () => clearTimeout(timer);
  }, [provider, baseUrl]);
  const binding = keyBindingLine(status);
  const save = async () => {
    try {
      // Stored with the provider and address it is for: it is never sent anywhere else.
      await aiKeySave(provider, baseUrl, value.trim());
      setValue("");
      await reread();
      toast("success", translateUi("Chave guardada no cofre."));
    } catch (e) {
      toast("error", errorText(e));
    }
  };
  const remove = async () => {
    try {
      await secretPatch(kKeyEntry, { password: { op: "clear" } });
      await reread();
    } catch (e) {
      toast("error", errorText(e));
    }
  };
  return (
    <Field
      label={translateUi("Chave de API")}
      hint={translateUi("A chave é emitida no painel de desenvolvedor do provedor escolhido.")}
    >
      <div className="row ai-key-row">
        <input
          type="password"
          id="settings-ai-key"
          className="wide"
          placeholder={
            stored ? translateUi("•••••• guardada no cofre") : translateUi("Cole a chave aqui")
          }
          value={value}
          onChange={(e) => setValue(e.target.value)}
          aria-describedby={binding ? "settings-ai-key-binding" : undefined}
        />
        <button
          type="button"
          disabled={value.trim() === "" || !canSave}
          title={canSave ? undefined : translateUi(kMissingCommandText)}
          onClick={() => void save()}
        >
          {translateUi("Guardar")}
        </button>
        {stored && (
          <button type="button" className="danger" onClick={() => void remove()}>
            {translateUi("Remover a chave do cofre")}
          </button>
        )}
      </div>
      {/* Its room is kept while empty: a warning appearing moves nothing under the pointer. */}
      <div className="ai-key-binding">
        {binding && (
          <p
            id="settings-ai-key-binding"
            className={binding.warn ? "hint warning" : "hint"}
            role={binding.warn ? "alert" : undefined}
          >
            {binding.text}
          </p>
        )}
      </div>
    </Field>
  );
}

function ConnectionTest({
  provider,
  model,
  baseUrl,
}: {
  provider: AiProviderId;
  model: string;
  baseUrl: string;
}) {
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const canRequest = useCommandsAvailable("ai_request");
  useEffect(() => setResult(null), [provider]);
  const run = async () => {
    setBusy(true);
    setResult(null);
    try {
      const { body } = buildConnectionTestRequest(provider, model);
      const reply = parseProviderReply(provider, await aiRequest(provider, baseUrl, body, null));
      setResult(
        translateUi("Funcionou ({modelo}): {resposta}", {
          modelo: reply.model ?? model,
          resposta: reply.text.slice(0, 80) || "—",
        }),
      );
    } catch (e) {
      setResult(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="row ai-test-row">
      <button
        type="button"
        disabled={busy || model.trim() === "" || !canRequest}
        title={canRequest ? undefined : translateUi(kMissingCommandText)}
        onClick={() => void run()}
      >
        {busy ? translateUi("Testando…") : translateUi("Testar conexão")}
      </button>
      {result && (
        <span className="muted ai-test-result" data-testid="settings-ai-test-result">
          {result}
        </span>
      )}
    </div>
  );
}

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

function PortField({
  port,
  disabled,
  onPort,
}: {
  port: number;
  disabled?: boolean;
  onPort(port: number): void;
}) {
  const [text, setText] = useState(String(port));
  useEffect(() => setText(String(port)), [port]);
  const commit = () => {
    const parsed = parsePort(text);
    if (parsed === null) setText(String(port));
    else onPort(parsed);
  };
  return (
    <input
      id="settings-mcp-port"
      className="number"
      inputMode="numeric"
      disabled={disabled}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => e.key === "Enter" && commit()}
    />
  );
}

export function AiTab() {
  const lang = useLanguageStore((s) => s.lang);
  const ai = useWorkspaceStore((s) => s.workspace?.settings.ai);
  const connections = useWorkspaceStore((s) => s.workspace?.projects);
  const [status, setStatus] = useState<McpStatus | null>(null);
  const [audit, setAudit] = useState<string>("");
  // What this build lacks is shown disabled and never asked.
  const canMcp = useCommandsAvailable("mcp_start", "mcp_stop", "mcp_status");
  const canConfig = useCommandsAvailable("mcp_config");
  const canAudit = useCommandsAvailable("ai_audit_path");
  useEffect(() => {
    if (!canMcp) return;
    mcpStatus().then(setStatus, (e: unknown) => setStatus({ running: false, error: errorText(e) }));
    return listen<McpStatus>("mcp://status", setStatus);
  }, [canMcp]);
  useEffect(() => {
    if (canAudit) aiAuditPath().then(setAudit, (e: unknown) => setAudit(errorText(e)));
  }, [canAudit]);
  if (!ai) return null;
  const update = (patch: Record<string, unknown>) =>
    useWorkspaceStore.getState().updateAiSettings(patch);
  const provider = providerOf(ai.provider);
  const info = kAiProviders[provider];
  const port = typeof ai.mcpPort === "number" ? ai.mcpPort : 8765;
  const allowed = Array.isArray(ai.allowedConnections) ? (ai.allowedConnections as string[]) : [];
  const names = new Map<string, string>();
  const walk = (nodes: unknown[]) => {
    for (const n of nodes as Array<Record<string, unknown>>) {
      if (n.kind === "connection" && typeof n.id === "string")
        names.set(n.id, String(n.name ?? ""));
      if (Array.isArray(n.children)) walk(n.children);
    }
  };
  connections?.forEach((p) => walk(p.nodes));

  return (
    <div className="settings-tab" data-tab="ai">
      <Heading>{translateUi("Usar a IA que você já tem (MCP)")}</Heading>
      <Hint>
        {translateUi(
          "Use o Claude Desktop, o Claude Code, o VS Code (Copilot) ou outro app compatível com MCP, com a conta e a assinatura que você já tem: a IA de lá passa a usar as conexões e as ferramentas do Pallwyn. Não precisa de chave de API. As aprovações continuam aqui no Pallwyn, que precisa estar aberto.",
        )}
      </Hint>
      <Check
        id="settings-mcp-enabled"
        label={translateUi("Ligar o servidor MCP (só neste computador, 127.0.0.1)")}
        checked={ai.mcpEnabled === true}
        disabled={!canMcp}
        onChange={(mcpEnabled) => update({ mcpEnabled })}
      />
      <div className="row">
        <Field label={translateUi("Porta")}>
          <PortField port={port} disabled={!canMcp} onPort={(mcpPort) => update({ mcpPort })} />
        </Field>
        <Field label={translateUi("Estado")}>
          <span id="settings-mcp-status">
            {canMcp ? mcpStatusText(status, lang) : translateUi(kMissingCommandText)}
          </span>
        </Field>
      </div>
      {ai.mcpEnabled === true && canMcp && canConfig && <McpClients port={port} />}

      <Heading>{translateUi("Chat dentro do Pallwyn")}</Heading>
      <Check
        label={translateUi("Ligar o assistente de IA")}
        checked={ai.enabled === true}
        onChange={(enabled) => update({ enabled })}
      />
      <Hint>
        {translateUi(
          "Um chat ao lado das abas: a IA usa as conexões salvas e as ferramentas do Pallwyn (ping, portas, varredura, rota, comandos via SSH). Senhas nunca vão para a IA e cada comando é aprovado por você.",
        )}
      </Hint>

      <Heading>{translateUi("Conta de IA")}</Heading>
      <Field label={translateUi("Provedor")}>
        <Choice<AiProviderId>
          value={provider}
          onChange={(p) =>
            update({
              provider: p,
              baseUrl: kAiProviders[p].baseUrl,
              model: kAiProviders[p].models[0] ?? "",
            })
          }
          options={(Object.keys(kAiProviders) as AiProviderId[]).map((id) => ({
            value: id,
            label: translateUi(kAiProviders[id].name),
          }))}
        />
      </Field>
      <Field label={translateUi("Modelo")}>
        <TextSetting
          id="settings-ai-model"
          className="wide"
          list="ai-models"
          placeholder={provider === "openai" ? "gpt-… / qwen2.5:7b" : undefined}
          value={String(ai.model ?? "")}
          onCommit={(model) => update({ model })}
        />
        <datalist id="ai-models">
          {info.models.map((m) => (
            <option key={m} value={m} />
          ))}
        </datalist>
      </Field>
      <Field
        label={translateUi("Endereço da API")}
        hint={
          provider === "openai"
            ? translateUi(
                "Padrão: {endereco}. Modelos locais: http://localhost:11434/v1 ou http://localhost:1234/v1.",
                {
                  endereco: info.baseUrl,
                },
              )
            : translateUi("Padrão: {endereco}.", { endereco: info.baseUrl })
        }
      >
        <TextSetting
          id="settings-ai-base-url"
          className="wide"
          value={String(ai.baseUrl ?? "")}
          onCommit={(baseUrl) => update({ baseUrl })}
        />
      </Field>
      <ApiKey provider={provider} baseUrl={String(ai.baseUrl ?? "")} />
      <ConnectionTest
        provider={provider}
        model={String(ai.model ?? "")}
        baseUrl={String(ai.baseUrl ?? "")}
      />

      <Heading>{translateUi("Permissões")}</Heading>
      <Check
        label={translateUi(
          "Executar sem perguntar os comandos só de leitura (uptime, df, journalctl, tail…) nas conexões liberadas",
        )}
        checked={ai.autoApproveReadOnly === true}
        onChange={(autoApproveReadOnly) => update({ autoApproveReadOnly })}
      />
      <Hint>
        {translateUi(
          "Comandos que alteram o servidor (rm, reboot, systemctl restart, sudo, redirecionar para arquivo…) sempre pedem aprovação. Varredura de rede também.",
        )}
      </Hint>
      <Field
        label={translateUi("Conexões liberadas para a IA")}
        hint={translateUi("As outras pedem aprovação na primeira vez em cada conversa.")}
      >
        {allowed.length === 0 && <span className="muted">{translateUi("Nenhuma.")}</span>}
        <ul className="trust-list">
          {allowed.map((id) => (
            <li key={id}>
              <span>{names.get(id) ?? translateUi("(conexão apagada)")}</span>
              <button
                type="button"
                onClick={() => update({ allowedConnections: allowed.filter((a) => a !== id) })}
              >
                {translateUi("Remover")}
              </button>
            </li>
          ))}
        </ul>
      </Field>

      <Heading>{translateUi("Auditoria")}</Heading>
      <p>
        {translateUi(
          "Cada ação da IA (pedido, ferramenta, conexão, comando, quem aprovou e o resultado) fica registrada neste arquivo:",
        )}
      </p>
      {canAudit ? (
        <p className="mono">{audit}</p>
      ) : (
        <p className="muted" id="settings-audit-missing">
          {translateUi(kMissingCommandText)}
        </p>
      )}
    </div>
  );
}
