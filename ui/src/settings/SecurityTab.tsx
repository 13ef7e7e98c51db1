import { useCallback, useEffect, useState } from "react";
import {
  type HostCaEntry,
  type KnownHostEntry,
  hostCaAdd,
  hostCaList,
  hostCaRemove,
  knownHostsList,
  knownHostsRemove,
  vaultChangePassword,
} from "../ipc/commands";
import { errorText } from "../ipc/invoke";
import { translateUi } from "../i18n/translate";
import { PasswordInput } from "../components/PasswordInput";
import { toast } from "../shell/uiStore";
import { useVaultStatusStore } from "../vault/vaultStatusStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { kMinMasterPassword } from "../vault/passwordRules";
import { submitOnEnter } from "../shell/enterSubmit";
import { Choice, Field, Heading, Hint } from "./controls";

export const kAutoLockChoices = [0, 5, 10, 15, 30, 60] as const;

/** The comment of an SSH public key line: its words after the second. */
export function keyComment(publicKey: string): string {
  return publicKey.trim().split(/\s+/).slice(2).join(" ");
}

function MasterPassword() {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const change = async () => {
    if (next.length < kMinMasterPassword) {
      toast("error", translateUi("A nova senha deve ter pelo menos 8 caracteres."));
      return;
    }
    if (next !== confirmation) {
      toast("error", translateUi("As senhas não conferem."));
      return;
    }
    try {
      await vaultChangePassword(current, next);
      setCurrent("");
      setNext("");
      setConfirmation("");
      toast("success", translateUi("Senha mestre alterada."));
    } catch (error) {
      toast("error", errorText(error));
    }
  };
  return (
    <>
      <Heading>{translateUi("Senha mestre")}</Heading>
      <div
        className="row wrap"
        onKeyDown={submitOnEnter(() => void change(), current !== "" && next !== "")}
      >
        <Field label={translateUi("Senha atual")}>
          <PasswordInput id="settings-current-password" value={current} onValue={setCurrent} />
        </Field>
        <Field label={translateUi("Nova senha")}>
          <PasswordInput id="settings-new-password" value={next} onValue={setNext} />
        </Field>
        <Field label={translateUi("Confirmar")}>
          <PasswordInput
            id="settings-confirm-password"
            value={confirmation}
            onValue={setConfirmation}
          />
        </Field>
      </div>
      <div className="row">
        <button
          id="settings-lock-now"
          type="button"
          onClick={() =>
            void useVaultStatusStore
              .getState()
              .lock()
              .catch(() => undefined)
          }
        >
          {translateUi("Bloquear agora")}
        </button>
        <button
          id="settings-change-password"
          type="button"
          className="primary"
          disabled={current === "" || next === ""}
          onClick={() => void change()}
        >
          {translateUi("Alterar senha mestre")}
        </button>
      </div>
    </>
  );
}

function AutoLock() {
  const minutes = useWorkspaceStore((s) => s.workspace?.settings.security.autoLockMinutes);
  const value = typeof minutes === "number" ? minutes : 0;
  const options: Array<{ value: number; label: string }> = kAutoLockChoices.map((n) => ({
    value: n,
    label: n === 0 ? translateUi("Nunca") : translateUi("{n} minutos sem uso", { n }),
  }));
  if (!kAutoLockChoices.includes(value as never)) options.push({ value, label: String(value) });
  return (
    <>
      <Heading>{translateUi("Bloqueio automático")}</Heading>
      <Field
        label={translateUi("Bloquear o cofre depois de")}
        hint={translateUi(
          "Sem uso do teclado ou do mouse no Pallwyn. As conexões continuam abertas; basta digitar a senha mestre para voltar.",
        )}
      >
        <Choice<number>
          id="settings-autolock"
          value={value}
          options={options}
          onChange={(autoLockMinutes) =>
            useWorkspaceStore.getState().updateSecuritySettings({ autoLockMinutes })
          }
        />
      </Field>
    </>
  );
}

function KnownHosts({ reloadAll, hosts }: { reloadAll(): void; hosts: KnownHostEntry[] | null }) {
  return (
    <>
      <Heading>{translateUi("Hosts conhecidos")}</Heading>
      {hosts?.length === 0 && <p className="muted">{translateUi("Nenhum host salvo ainda.")}</p>}
      <ul className="trust-list">
        {hosts?.map((h) => (
          <li key={h.key}>
            <div>
              <strong className="mono">{h.key}</strong>
              <div className="muted mono">{`${h.algorithm} ${h.fingerprint}`}</div>
            </div>
            <button
              type="button"
              className="danger"
              onClick={() =>
                void knownHostsRemove(h.key).then(reloadAll, (e: unknown) =>
                  toast("error", errorText(e)),
                )
              }
            >
              {translateUi("Esquecer")}
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}

function HostCas({ reloadAll, cas }: { reloadAll(): void; cas: HostCaEntry[] | null }) {
  const [key, setKey] = useState("");
  const [hosts, setHosts] = useState("");
  const add = async () => {
    try {
      await hostCaAdd(key, hosts);
      setKey("");
      setHosts("");
      reloadAll();
      toast("success", translateUi("CA de host adicionada."));
    } catch (error) {
      toast("error", errorText(error));
    }
  };
  return (
    <>
      <Heading>{translateUi("Autoridades certificadoras (CA) de host")}</Heading>
      <Hint>
        {translateUi(
          "Servidores com certificado de host assinado por uma destas CAs são aceitos sem perguntar (como o @cert-authority do OpenSSH). Certificado inválido de uma CA cadastrada para o host é recusado.",
        )}
      </Hint>
      {cas?.length === 0 && <p className="muted">{translateUi("Nenhuma CA cadastrada.")}</p>}
      <ul className="trust-list">
        {cas?.map((ca) => (
          <li key={ca.id}>
            <div>
              <strong>{ca.hosts}</strong>
              <div className="muted mono">{`${ca.fingerprint} ${keyComment(ca.publicKey)}`}</div>
            </div>
            <button
              type="button"
              className="danger"
              onClick={() =>
                void hostCaRemove(ca.id).then(reloadAll, (e: unknown) =>
                  toast("error", errorText(e)),
                )
              }
            >
              {translateUi("Remover")}
            </button>
          </li>
        ))}
      </ul>
      <Field
        label={translateUi("Chave pública da CA")}
        hint={translateUi("Conteúdo do arquivo .pub da CA (ssh-ed25519 AAAA… ou ssh-rsa AAAA…).")}
      >
        <textarea
          className="wide mono"
          rows={2}
          placeholder="ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA… ca-da-empresa"
          value={key}
          onChange={(e) => setKey(e.target.value)}
        />
      </Field>
      <Field
        label={translateUi("Vale para os hosts")}
        hint={translateUi("Separados por vírgula; * e ? como curinga; !host exclui.")}
      >
        <input
          className="wide"
          placeholder="*.empresa.com.br, 10.0.*"
          value={hosts}
          onChange={(e) => setHosts(e.target.value)}
        />
      </Field>
      <button
        type="button"
        className="primary"
        disabled={key.trim() === "" || hosts.trim() === ""}
        onClick={() => void add()}
      >
        {translateUi("Adicionar CA")}
      </button>
    </>
  );
}

export function SecurityTab() {
  const [hosts, setHosts] = useState<KnownHostEntry[] | null>(null);
  const [cas, setCas] = useState<HostCaEntry[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  // A failing list call leaves the list as it was; its text says why it is empty.
  const reloadAll = useCallback(() => {
    knownHostsList().then(setHosts, (e: unknown) => setListError(errorText(e)));
    hostCaList().then(setCas, (e: unknown) => setListError(errorText(e)));
  }, []);
  useEffect(reloadAll, [reloadAll]);
  return (
    <div className="settings-tab" data-tab="security">
      <MasterPassword />
      <AutoLock />
      {listError && hosts === null && <p className="error-line">{listError}</p>}
      <KnownHosts hosts={hosts} reloadAll={reloadAll} />
      <HostCas cas={cas} reloadAll={reloadAll} />
    </div>
  );
}
