// The authentication tab of SSH and SFTP: password, private key (kept in the vault or read
// from its file) or agent.
import type { SshAuth } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import type { ConnectionDraft, EditorTabProps } from "../draft";
import { ConnectionPassword } from "../draftFields";
import { F, PasswordField, Select, Text, Toggle } from "../fields";
import { pickOne } from "../pickOne";

export function AuthTab({ draft }: EditorTabProps) {
  const { patchPart } = draft;
  const s = draft.node.ssh;
  if (!s) return null;
  const method = s.auth.method;
  return (
    <>
      <F label={translateUi("Método")}>
        <Select
          id="auth-method"
          value={method}
          options={[
            ["password", translateUi("Senha")],
            ["privateKey", translateUi("Chave privada / certificado")],
            ["agent", translateUi("Agente SSH (ssh-agent)")],
          ]}
          onChange={(m) =>
            patchPart("ssh", {
              auth: m === "privateKey" ? { method: m, keyPath: "" } : { method: m },
            })
          }
        />
      </F>
      {method === "password" && (
        <ConnectionPassword
          draft={draft}
          label={translateUi("Senha")}
          hint={translateUi("Deixe em branco para perguntar a cada conexão.")}
        />
      )}
      {method === "agent" && (
        <p className="hint">
          {translateUi(
            "Usa as chaves carregadas no agente de SSH (SSH_AUTH_SOCK). Nenhuma chave fica salva no Pallwyn.",
          )}
        </p>
      )}
      {s.auth.method === "privateKey" && <PrivateKeyFields draft={draft} auth={s.auth} />}
      <p className="hint">
        {translateUi(
          "Senhas e frases-chave ficam somente no cofre criptografado, nunca no arquivo do projeto.",
        )}
      </p>
    </>
  );
}

function PrivateKeyFields({
  draft,
  auth: a,
}: {
  draft: ConnectionDraft;
  auth: Extract<SshAuth, { method: "privateKey" }>;
}) {
  const { secrets, setSecrets, patchPart } = draft;
  const keyHeld = secrets.status?.hasPrivateKey === true && !secrets.useFileAgain;
  return (
    <>
      <F
        label={translateUi("Arquivo da chave privada")}
        hint={translateUi("OpenSSH, PEM (.pem da AWS), PKCS#8 ou PuTTY (.ppk). Aceita ~/ .")}
      >
        <div className="row">
          <Text
            id="key-path"
            value={a.keyPath}
            placeholder="~/.ssh/id_ed25519"
            onChange={(v) => {
              patchPart("ssh", { auth: { ...a, keyPath: v } });
              if (v !== "" && !secrets.storeKeyTouched)
                setSecrets((x) => ({ ...x, storeKeyInVault: true }));
            }}
          />
          <button
            type="button"
            onClick={() =>
              void pickOne(translateUi("Selecionar chave privada")).then((p) => {
                if (!p) return;
                patchPart("ssh", { auth: { ...a, keyPath: p } });
                if (!secrets.storeKeyTouched) setSecrets((x) => ({ ...x, storeKeyInVault: true }));
              })
            }
          >
            {translateUi("Procurar")}
          </button>
        </div>
      </F>
      <F
        label={translateUi("Certificado OpenSSH (opcional)")}
        hint={translateUi(
          "Certificado assinado pela CA da empresa. Se vazio, usa <chave>-cert.pub quando existir ao lado da chave.",
        )}
      >
        <div className="row">
          <Text
            value={a.certPath}
            placeholder="~/.ssh/id_ed25519-cert.pub"
            onChange={(v) => {
              const next: typeof a = { ...a, certPath: v };
              if (v === "") delete next.certPath;
              patchPart("ssh", { auth: next });
            }}
          />
          <button
            type="button"
            onClick={() =>
              void pickOne(translateUi("Selecionar certificado OpenSSH (-cert.pub)")).then(
                (p) => p && patchPart("ssh", { auth: { ...a, certPath: p } }),
              )
            }
          >
            {translateUi("Procurar")}
          </button>
        </div>
      </F>
      <PasswordField
        label={translateUi("Frase-chave (passphrase)")}
        hint={translateUi("Apenas se a chave for protegida.")}
        stored={secrets.status?.hasPassphrase === true}
        value={secrets.passphrase}
        clear={secrets.clearPassphrase}
        onValue={(v) => setSecrets((x) => ({ ...x, passphrase: v }))}
        onClear={(v) => setSecrets((x) => ({ ...x, clearPassphrase: v }))}
      />
      {keyHeld ? (
        <div className="info-box">
          {translateUi(
            "A chave está guardada no cofre do Pallwyn e é usada no lugar do arquivo (vai junto ao exportar com senha).",
          )}
          <button type="button" onClick={() => setSecrets((x) => ({ ...x, useFileAgain: true }))}>
            {translateUi("Usar o arquivo de novo")}
          </button>
        </div>
      ) : (
        <Toggle
          label={translateUi(
            "Guardar a chave no cofre do Pallwyn (não depende mais do arquivo neste computador)",
          )}
          title={translateUi(
            "O conteúdo do arquivo fica criptografado no cofre: a conexão funciona mesmo sem o arquivo e a chave vai junto ao exportar com senha.",
          )}
          checked={secrets.storeKeyInVault === true}
          onChange={(v) => setSecrets((x) => ({ ...x, storeKeyInVault: v, storeKeyTouched: true }))}
        />
      )}
    </>
  );
}
