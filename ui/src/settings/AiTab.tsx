// The AI settings tab: the MCP server and its clients, the chat assistant, the AI account, the
// permissions and the audit file.
import { useEffect, useState } from "react";
import { type McpStatus, aiAuditPath, mcpStatus } from "../ipc/commands";
import { listen } from "../ipc/events";
import { useCommandsAvailable } from "../ipc/availableStore";
import { errorText, kMissingCommandText } from "../ipc/invoke";
import { locale } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { type AiProviderId, kAiProviders, providerOf } from "../ai/providers";
import { Check, Choice, Field, Heading, Hint, TextSetting } from "./controls";
import { parsePort } from "./model/normalize";
import { ApiKey, ConnectionTest } from "./AiAccount";
import { McpClients } from "./McpClients";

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

function PortField({
  port,
  disabled,
  heldBy,
  onPort,
}: {
  port: number;
  disabled?: boolean;
  /** Another account listens there: the field is marked, so another port is chosen here. */
  heldBy?: string | null;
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
      aria-invalid={heldBy ? true : undefined}
      title={
        heldBy
          ? translateUi("Outra conta deste computador ({conta}) escuta nesta porta", {
              conta: heldBy,
            })
          : undefined
      }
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
          <PortField
            port={port}
            disabled={!canMcp}
            heldBy={status?.portHeldBy}
            onPort={(mcpPort) => update({ mcpPort })}
          />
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
