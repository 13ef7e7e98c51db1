// The assistant's chat panel at the right of the window: the conversation, the approval cards
// and the input. Model and tool texts are shown as text only.
import {
  AlertTriangle,
  Ban,
  CheckCircle2,
  Hourglass,
  Loader2,
  Plus,
  Settings as SettingsIcon,
  X,
  XCircle,
} from "lucide-react";
import {
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  useEffect,
  useRef,
  useState,
} from "react";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { useCommandsAvailable } from "../ipc/availableStore";
import { McpClients } from "../settings/McpClients";
import { useUiStore } from "../shell/uiStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import {
  type AssistantStore,
  type ChatItem,
  type ToolItem,
  assistant,
  useAssistant,
} from "../ai/assistantStore";
import { AssistantText } from "./assistantText";
import { usePointerArming } from "./pointerArming";
import type { ApprovalRequest } from "../ai/toolTypes";
import { readAiSettings } from "../ai/settings";

const kToolLabels: Record<string, string> = {
  list_connections: "Conexões",
  run_command: "Comando",
  ping: "Ping",
  check_ports: "Portas",
  scan_network: "Varredura",
  traceroute: "Rota",
  open_terminal: "Abrir aba",
};

const kSuggestions = [
  "Faça uma varredura na rede 192.168.0.0/24 e mostre as portas abertas",
  "Quais portas estão abertas em 192.168.0.10?",
  "Conecte no servidor web e veja se há erros nos logs",
  "O servidor de banco está lento: verifique CPU, memória e disco",
];

function StatusIcon({ status }: { status: ToolItem["status"] }) {
  switch (status) {
    case "running":
      return <Loader2 size={14} className="spin" aria-hidden="true" />;
    case "awaiting":
      return <Hourglass size={14} aria-hidden="true" />;
    case "done":
      return <CheckCircle2 size={14} aria-hidden="true" />;
    case "error":
      return <XCircle size={14} aria-hidden="true" />;
    default:
      return <Ban size={14} aria-hidden="true" />;
  }
}

function ApprovalCard({
  store,
  itemId,
  request,
}: {
  store: AssistantStore;
  itemId: string;
  request: ApprovalRequest;
}) {
  const hasCommand = request.command !== undefined;
  const [command, setCommand] = useState(request.command ?? "");
  const [always, setAlways] = useState(false);
  const confirmRef = useRef<HTMLButtonElement>(null);
  useEffect(() => confirmRef.current?.focus(), []);
  const answer = (ok: boolean) =>
    store.getState().answer(itemId, { ok, ...(hasCommand ? { command } : {}), always });
  const arming = usePointerArming();
  const click = (ok: boolean) => (e: ReactMouseEvent) => {
    if (arming.takes(e)) answer(ok);
  };
  const dangerous = request.risk === "dangerous";
  const rows = Math.min(6, Math.max(1, command.split("\n").length));
  return (
    <div
      className="ai-approval"
      data-risk={request.risk ?? undefined}
      onPointerMove={arming.onPointerMove}
    >
      <div className="ai-approval-title">{request.title}</div>
      {request.message && <div className="ai-approval-message">{request.message}</div>}
      {hasCommand && (
        <textarea
          className="ai-approval-command mono"
          rows={rows}
          value={command}
          spellCheck={false}
          onChange={(e) => setCommand(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey) && command.trim() !== "") {
              e.preventDefault();
              answer(true);
            }
          }}
        />
      )}
      {dangerous && (
        <div className="ai-approval-warning">
          <AlertTriangle size={14} aria-hidden="true" />{" "}
          {translateUi(
            "Este comando pode alterar o servidor (apagar, parar, reiniciar, instalar…). Confira antes.",
          )}
        </div>
      )}
      {request.offerAlways && (
        <label className="check">
          <input type="checkbox" checked={always} onChange={(e) => setAlways(e.target.checked)} />
          {translateUi("Liberar esta conexão para a IA também nas próximas conversas")}
        </label>
      )}
      <div className="row ai-approval-buttons">
        <button type="button" className="ai-refuse" onClick={click(false)}>
          {translateUi("Recusar")}
        </button>
        <button
          type="button"
          ref={confirmRef}
          className={dangerous ? "danger ai-confirm" : "primary ai-confirm"}
          disabled={hasCommand && command.trim() === ""}
          onClick={click(true)}
        >
          {request.confirmLabel}
        </button>
      </div>
    </div>
  );
}

function ToolEntry({ store, item }: { store: AssistantStore; item: ToolItem }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="ai-item ai-tool" data-status={item.status} data-tool={item.name}>
      <button type="button" className="ai-tool-head" onClick={() => setOpen(!open)}>
        <StatusIcon status={item.status} />
        <span className="ai-tool-label">{translateUi(kToolLabels[item.name] ?? item.name)}</span>
        {item.source && <span className="ai-tool-source muted">{item.source}</span>}
        <span className="ai-tool-title">{item.title}</span>
      </button>
      {item.status === "denied" && <div className="muted">{translateUi("Recusado")}</div>}
      {item.status === "awaiting" && item.approval && (
        <ApprovalCard store={store} itemId={item.id} request={item.approval} />
      )}
      {open && item.output !== undefined && <pre className="ai-tool-output">{item.output}</pre>}
    </div>
  );
}

function Item({ store, item }: { store: AssistantStore; item: ChatItem }) {
  switch (item.kind) {
    case "user":
      return <div className="ai-item ai-user">{item.text}</div>;
    case "assistant":
      return (
        <div className="ai-item ai-assistant">
          <AssistantText text={item.text} />
        </div>
      );
    case "notice":
      return <div className="ai-item ai-notice muted">{item.text}</div>;
    case "error":
      return (
        <div className="ai-item ai-error" role="alert">
          <AlertTriangle size={14} aria-hidden="true" /> {item.text}
        </div>
      );
    default:
      return <ToolEntry store={store} item={item} />;
  }
}

/** The panel of an MCP-only setup: what to do in the app that talks to the program. */
function McpGuide({ port }: { port: number }) {
  const canConfig = useCommandsAvailable("mcp_config");
  return (
    <div className="ai-mcp-guide" id="ai-mcp-guide">
      <h3>{translateUi("Usar a IA que você já tem (MCP)")}</h3>
      {canConfig ? (
        <McpClients port={port} guideOnly />
      ) : (
        <p className="muted">
          {translateUi(
            "Deixe o Pallwyn aberto e o cofre desbloqueado. Cada pedido aparece no painel de IA do Pallwyn (ícone do robô), e é lá que você aprova os comandos e as varreduras.",
          )}
        </p>
      )}
    </div>
  );
}

function openAiSettings() {
  useUiStore.getState().openDialog({ type: "settings", props: { tab: "ai" } });
}

/** The box holds its own text, so a key redraws the box and not the conversation above it. */
// The unsent text outlives the box: the panel puts the box away when its setup stops being
// usable, and the user's words must be there when it comes back.
let unsentText = "";

function AiInput({
  model,
  baseUrl,
  running,
  send,
  children,
}: {
  model: string;
  baseUrl: string;
  running: boolean;
  send(text: string): void;
  /** The stop button, shown instead of the send button while the assistant runs. */
  children: ReactNode;
}) {
  const [text, setShown] = useState(() => unsentText);
  const setText = (value: string) => {
    unsentText = value;
    setShown(value);
  };
  return (
    <div className="ai-input">
      <textarea
        id="ai-input"
        rows={3}
        value={text}
        placeholder={translateUi("Peça algo… (Enter envia, Shift+Enter quebra a linha)")}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            if (running || text.trim() === "") return;
            send(text);
            setText("");
          }
        }}
      />
      <div className="row ai-input-bar">
        <span className="muted ai-model" title={baseUrl}>
          {model}
        </span>
        <span className="spacer" />
        {running ? (
          children
        ) : (
          <button
            type="button"
            id="ai-send"
            className="primary"
            disabled={text.trim() === ""}
            onClick={() => {
              send(text);
              setText("");
            }}
          >
            {translateUi("Enviar")}
          </button>
        )}
      </div>
    </div>
  );
}

function Conversation({ store }: { store: AssistantStore }) {
  const items = useAssistant(store, (s) => s.items);
  const omitted = useAssistant(store, (s) => s.omitted);
  const busy = useAssistant(store, (s) => s.busy);
  const external = useAssistant(store, (s) => s.external);
  const stored = useWorkspaceStore((s) => s.workspace?.settings.ai);
  const ai = readAiSettings(stored);
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = listRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [items, busy]);
  const ready = ai.enabled && ai.model.trim() !== "" && ai.baseUrl.trim() !== "";
  const canSend = ready && ai.privacyAccepted;
  const running = busy || external > 0;
  const toolActive = items.some(
    (i) => i.kind === "tool" && (i.status === "running" || i.status === "awaiting"),
  );
  const send = (t: string) => void store.getState().send(t);

  let body;
  if (!ready && items.length === 0 && !ai.mcpEnabled) {
    body = (
      <div className="ai-intro">
        <p>
          {translateUi(
            "Converse com uma IA que usa as conexões e as ferramentas do Pallwyn: varrer a rede, testar portas, entrar num servidor e analisar os logs.",
          )}
        </p>
        <p className="muted">
          {translateUi(
            "Use o Claude Desktop, o Claude Code ou o VS Code com a sua conta (servidor MCP, sem chave de API), ou converse aqui com uma chave de API ou um modelo local (Ollama). Senhas nunca são enviadas à IA, e cada comando nos servidores é aprovado por você.",
          )}
        </p>
        <button type="button" className="primary" onClick={openAiSettings}>
          {translateUi("Conectar uma conta de IA")}
        </button>
      </div>
    );
  } else if (ready && !ai.privacyAccepted && items.length === 0) {
    body = (
      <div className="ai-privacy" id="ai-privacy">
        <h3>{translateUi("Antes de começar")}</h3>
        <ul>
          <li>
            {translateUi(
              "O que você escrever e a saída dos comandos e ferramentas que você aprovar vão para o provedor de IA escolhido ({provedor}).",
              { provedor: ai.baseUrl },
            )}
          </li>
          <li>
            {translateUi(
              "Senhas e chaves ficam no cofre: o Pallwyn conecta, a IA nunca as vê. Segredos óbvios na saída são mascarados, mas confira o que aprova.",
            )}
          </li>
          <li>
            {translateUi(
              "Cada comando em servidor é mostrado antes para você executar, editar ou recusar. Comandos perigosos sempre perguntam.",
            )}
          </li>
          <li>{translateUi("Tudo o que a IA faz fica registrado no computador (auditoria).")}</li>
        </ul>
        <button
          type="button"
          className="primary"
          id="ai-privacy-accept"
          onClick={() => useWorkspaceStore.getState().updateAiSettings({ privacyAccepted: true })}
        >
          {translateUi("Entendi, continuar")}
        </button>
      </div>
    );
  } else {
    body = (
      <div className="ai-items" ref={listRef}>
        {items.length === 0 &&
          (ready ? (
            <div className="ai-suggestions">
              <p>{translateUi("Peça um diagnóstico. Exemplos:")}</p>
              {kSuggestions.map((s) => (
                <button type="button" key={s} className="link" onClick={() => send(translateUi(s))}>
                  {translateUi(s)}
                </button>
              ))}
            </div>
          ) : (
            <McpGuide port={ai.mcpPort} />
          ))}
        {omitted > 0 && (
          <div className="ai-omitted muted">
            {translateUi("{n} itens mais antigos não são mais mostrados.", { n: omitted })}
          </div>
        )}
        {items.map((item) => (
          <Item key={item.id} store={store} item={item} />
        ))}
        {busy && !toolActive && <div className="ai-thinking muted">{translateUi("Pensando…")}</div>}
      </div>
    );
  }

  const stopButton = (
    <button
      type="button"
      id="ai-stop"
      className="danger"
      title={translateUi("Parar a IA")}
      onClick={() => store.getState().stop()}
    >
      {translateUi("Parar")}
    </button>
  );
  return (
    <>
      {body}
      {canSend ? (
        <AiInput model={ai.model} baseUrl={ai.baseUrl} running={running} send={send}>
          {stopButton}
        </AiInput>
      ) : (
        running && <div className="ai-input row">{stopButton}</div>
      )}
    </>
  );
}

export function AiPanel() {
  useLanguageStore((s) => s.lang);
  const store = assistant();
  return store ? <Panel store={store} /> : null;
}

function Panel({ store }: { store: AssistantStore }) {
  const hasItems = useAssistant(store, (s) => s.items.length > 0);
  return (
    <div className="ai-panel-body" id="ai-panel">
      <header className="ai-header row">
        <strong>{translateUi("ASSISTENTE DE IA")}</strong>
        <span className="spacer" />
        <button
          type="button"
          className="icon"
          id="ai-reset"
          title={translateUi("Nova conversa")}
          disabled={!hasItems}
          onClick={() => store.getState().reset()}
        >
          <Plus size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon"
          title={translateUi("Configurações da IA")}
          onClick={openAiSettings}
        >
          <SettingsIcon size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon"
          title={translateUi("Fechar")}
          onClick={() => useUiStore.getState().toggleAi(false)}
        >
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      <Conversation store={store} />
    </div>
  );
}
