import { shell } from "../ipc/shell";
import type { LangPref } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { shellAction } from "../shell/actions";
import type { Section } from "./model/defaults";
import { Check, Choice, Field, Heading, Hint, NumberField } from "./controls";
import { clampFailAfter } from "./model/normalize";

const kSoundExtensions = ["wav", "mp3", "ogg", "oga", "opus", "m4a", "aac", "flac"];

function fileName(path: string): string {
  return path.split("/").pop() || path;
}

function SoundLine({
  file,
  disabled,
  onPick,
  onDefault,
  onTest,
}: {
  file: unknown;
  disabled: boolean;
  onPick(path: string): void;
  onDefault(): void;
  onTest(): void;
}) {
  const play = shellAction("playPingWarning");
  return (
    <div className="row indent">
      <span>{translateUi("Som:")}</span>
      <span className="mono">
        {typeof file === "string" ? fileName(file) : translateUi("padrão")}
      </span>
      <button
        type="button"
        disabled={disabled}
        onClick={() =>
          void shell
            .dialogOpen({ filters: [{ name: translateUi("Áudio"), extensions: kSoundExtensions }] })
            .then((paths) => paths?.[0] && onPick(paths[0]))
            .catch(() => undefined)
        }
      >
        {translateUi("Escolher arquivo…")}
      </button>
      {typeof file === "string" && (
        <button type="button" disabled={disabled} onClick={onDefault}>
          {translateUi("Usar o som padrão")}
        </button>
      )}
      <button type="button" disabled={!play} onClick={onTest}>
        {translateUi("Testar")}
      </button>
    </div>
  );
}

export function GeneralTab() {
  const pref = useLanguageStore((s) => s.pref);
  const setPref = useLanguageStore((s) => s.setPref);
  const store = useWorkspaceStore.getState();
  const settings = useWorkspaceStore((s) => s.workspace?.settings);
  if (!settings) return null;
  const tools = settings.tools;
  const ping = (tools.pingSound ?? {}) as Section;
  const setPing = (patch: Section, remove?: string) => {
    const next: Section = { ...ping, ...patch };
    if (remove) delete next[remove];
    store.updateToolsSettings({ pingSound: next });
  };
  const update = settings.update;

  return (
    <div className="settings-tab" data-tab="general">
      <Field
        label={translateUi("Idioma")}
        hint={translateUi('Vale na hora. "Automático" segue o idioma do sistema.')}
      >
        <Choice<LangPref>
          id="settings-language"
          value={pref}
          onChange={setPref}
          options={[
            { value: "auto", label: translateUi("Automático (idioma do sistema)") },
            { value: "pt", label: "Português" },
            { value: "en", label: "English" },
          ]}
        />
      </Field>
      <Field
        label={translateUi("Tema da interface")}
        hint={translateUi("O terminal tem o tema próprio (Aparência do terminal).")}
      >
        <Choice
          id="settings-theme"
          value={String(settings.ui.theme)}
          onChange={(theme) => store.updateUiSettings({ theme })}
          options={[
            { value: "dark", label: translateUi("Escuro") },
            { value: "light", label: translateUi("Claro") },
            { value: "system", label: translateUi("Seguir o sistema") },
          ]}
        />
      </Field>
      <Field label={translateUi("Ordem da árvore de conexões")}>
        <Choice
          value={settings.tree.manualOrder === true ? "manual" : "alpha"}
          onChange={(v) => store.setManualOrder(v === "manual")}
          options={[
            { value: "alpha", label: translateUi("Alfabética (pastas primeiro)") },
            { value: "manual", label: translateUi("Manual (arrastar para reordenar)") },
          ]}
        />
      </Field>

      <Heading>{translateUi("Atalhos de comandos")}</Heading>
      <Check
        label={translateUi("Pedir confirmação antes de executar um comando pelo painel Comandos")}
        checked={settings.commands.confirmRun === true}
        onChange={(confirmRun) => store.updateCommandsSettings({ confirmRun })}
      />

      <Heading>{translateUi("Ferramentas")}</Heading>
      <Check
        label={translateUi(
          "Avisar antes de testar muitas portas (varredura pode gerar alertas em firewalls e IDS)",
        )}
        checked={tools.scanWarning === true}
        onChange={(scanWarning) => store.updateToolsSettings({ scanWarning })}
      />

      <Heading>{translateUi("Ping: aviso sonoro")}</Heading>
      <Check
        label={translateUi(
          "Ligar o aviso sonoro nos pings novos (cada aba de ping tem o botão do sino)",
        )}
        checked={ping.enabled === true}
        onChange={(enabled) => setPing({ enabled })}
      />
      <div className="row">
        <Check
          label={translateUi("Avisar quando o ping falhar, depois de")}
          checked={ping.onFail === true}
          onChange={(onFail) => setPing({ onFail })}
        />
        <NumberField
          id="settings-fail-after"
          label={translateUi("Falhas seguidas antes de avisar")}
          value={ping.failAfter}
          min={1}
          max={10}
          disabled={ping.onFail !== true}
          toValue={clampFailAfter}
          onValue={(failAfter) => setPing({ failAfter })}
        />
        <span>{translateUi("falha(s) seguida(s)")}</span>
      </div>
      <SoundLine
        file={ping.failFile}
        disabled={ping.onFail !== true}
        onPick={(failFile) => setPing({ failFile })}
        onDefault={() => setPing({}, "failFile")}
        onTest={() => void shellAction("playPingWarning")?.("fail", ping.failFile)}
      />
      <Check
        label={translateUi("Avisar quando voltar a responder")}
        checked={ping.onRecover === true}
        onChange={(onRecover) => setPing({ onRecover })}
      />
      <SoundLine
        file={ping.recoverFile}
        disabled={ping.onRecover !== true}
        onPick={(recoverFile) => setPing({ recoverFile })}
        onDefault={() => setPing({}, "recoverFile")}
        onTest={() => void shellAction("playPingWarning")?.("recover", ping.recoverFile)}
      />

      <Heading>{translateUi("Atualizações")}</Heading>
      <Hint>
        {translateUi(
          "O Pallwyn só instala uma versão nova quando a assinatura do manifesto e a do pacote conferem com esta chave pública.",
        )}
      </Hint>
      <Field label={translateUi("Endereço do manifesto (https://)")}>
        <input
          id="settings-update-url"
          className="wide"
          defaultValue={String(update.manifestUrl ?? "")}
          key={`url-${String(update.manifestUrl ?? "")}`}
          onBlur={(e) => store.updateUpdateSettings({ manifestUrl: e.target.value.trim() })}
        />
      </Field>
      <Field label={translateUi("Chave pública Ed25519 (base64 ou PEM)")}>
        <textarea
          id="settings-update-key"
          className="wide mono"
          rows={2}
          defaultValue={String(update.publicKey ?? "")}
          key={`key-${String(update.publicKey ?? "")}`}
          onBlur={(e) => store.updateUpdateSettings({ publicKey: e.target.value.trim() })}
        />
      </Field>
    </div>
  );
}
