// The AI account's key (kept in the vault, bound to the provider's address) and the connection
// test that sends one small request with it.
import { useEffect, useState } from "react";
import {
  type AiKeyStatus,
  aiKeySave,
  aiKeyStatus,
  aiRequest,
  secretPatch,
  secretStatus,
} from "../ipc/commands";
import { useCommandsAvailable } from "../ipc/availableStore";
import { errorKind, errorText, kMissingCommandText } from "../ipc/invoke";
import { translateUi } from "../i18n/translate";
import { toast } from "../shell/uiStore";
import {
  type AiProviderId,
  buildConnectionTestRequest,
  kAiProviders,
  parseProviderReply,
} from "../ai/providers";
import { Field } from "./controls";

const kKeyEntry = "ai:provider";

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

export function ApiKey({ provider, baseUrl }: { provider: AiProviderId; baseUrl: string }) {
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

export function ConnectionTest({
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
