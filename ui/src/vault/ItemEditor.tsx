// The editor of a new or stored item (the store's draft).
import { QrCode, WandSparkles } from "lucide-react";
import { type ReactNode, useEffect, useRef, useState } from "react";
import { translateUi } from "../i18n/translate";
import { PasswordInput } from "../components/PasswordInput";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { totpFromQrImage, totpPreview } from "../ipc/vaultItems";
import { locale } from "../i18n/language";
import { useLanguageStore } from "../i18n/languageStore";
import { toast, useUiStore } from "../shell/uiStore";
import { draftForSave } from "./draft";
import { spacedCode } from "./tree";
import { useVaultStore } from "./vaultStore";

export const kPreviewDelayMs = 350;

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
    </label>
  );
}

type Preview = { good: true; text: string } | { good: false; text: string } | null;

/** The code of the key being typed, asked a moment after the typing stops. */
function useKeyPreview(key: string | null, onIssuer: (issuer: string) => void): Preview {
  const [preview, setPreview] = useState<Preview>(null);
  const issuer = useRef(onIssuer);
  issuer.current = onIssuer;
  useEffect(() => {
    const text = key ?? "";
    if (!text.trim()) {
      setPreview(null);
      return;
    }
    let current = true; // an answer for an older text is dropped
    const timer = setTimeout(() => {
      totpPreview(text).then(
        ([name, code]) => {
          if (!current) return;
          setPreview({
            good: true,
            text: translateUi("Código de agora: {codigo}", { codigo: spacedCode(code.code) }),
          });
          if (name) issuer.current(name);
        },
        (error: unknown) => current && setPreview({ good: false, text: errorText(error) }),
      );
    }, kPreviewDelayMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [key]);
  return preview;
}

export function ItemEditor() {
  const lang = useLanguageStore((s) => s.lang);
  const draft = useVaultStore((s) => s.draft);
  const folders = useVaultStore((s) => s.folders);
  const stored = useVaultStore((s) => s.items.find((i) => i.id === s.draft?.id));
  const update = useVaultStore((s) => s.updateDraft);
  const [keyEditing, setKeyEditing] = useState(false);
  const [passwordShown, setPasswordShown] = useState(false);
  const [keyShown, setKeyShown] = useState(false);
  const [keyRemoval, setKeyRemoval] = useState(false);
  const [saving, setSaving] = useState(false);
  const title = useRef<HTMLInputElement>(null);
  const keyInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (draft?.focusTotp) keyInput.current?.focus();
    else title.current?.focus();
  }, []);

  const preview = useKeyPreview(draft?.totp ?? null, (issuer) => {
    const now = useVaultStore.getState().draft;
    if (now && !now.title.trim()) update({ title: issuer });
  });

  if (!draft) return null;
  const login = draft.kind === "login";
  const editing = draft.id !== undefined;
  const storedKey = editing && stored?.hasTotp === true;
  const showKeyField = !storedKey || keyEditing;

  const collator = new Intl.Collator(locale(lang));
  const folderChoices =
    folders.includes(draft.folder) || !draft.folder
      ? [...folders]
      : [...folders, draft.folder].sort((a, b) => collator.compare(a, b));

  const readQr = async () => {
    try {
      const paths = await shell.dialogOpen({
        multiple: false,
        filters: [{ name: translateUi("Imagem com QR code"), extensions: ["png", "jpg", "jpeg"] }],
      });
      const path = paths?.[0];
      if (!path) return;
      const key = await totpFromQrImage(path);
      update({ totp: key });
      setKeyShown(false);
      setKeyRemoval(false);
      if (storedKey) setKeyEditing(true);
    } catch (error) {
      toast("error", errorText(error));
    }
  };

  const save = async () => {
    if (!draft.title.trim()) {
      toast("error", translateUi("Dê um título ao item."));
      return;
    }
    setSaving(true);
    await useVaultStore.getState().save(draftForSave(draft, stored, keyRemoval));
    setSaving(false);
  };

  const heading = editing
    ? translateUi("Editar item")
    : login
      ? translateUi("Novo item")
      : translateUi("Nova nota segura");

  return (
    <form
      className="item-editor"
      id="vault-editor"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <h2>{heading}</h2>
      <Field label={translateUi("Título")}>
        <input
          ref={title}
          id="vault-edit-title"
          value={draft.title}
          placeholder={
            login
              ? translateUi("Ex.: Roteador da filial")
              : translateUi("Ex.: Chaves de recuperação")
          }
          onChange={(e) => update({ title: e.target.value })}
        />
      </Field>
      {login && (
        <>
          <Field label={translateUi("Usuário")}>
            <input
              id="vault-edit-username"
              value={draft.username}
              autoComplete="off"
              onChange={(e) => update({ username: e.target.value })}
            />
          </Field>
          <Field label={translateUi("Senha")}>
            <div className="row">
              <PasswordInput
                revealable
                shown={passwordShown}
                onShown={setPasswordShown}
                id="vault-edit-password"
                className="wide"
                autoComplete="new-password"
                value={draft.password ?? ""}
                placeholder={
                  editing && stored?.hasPassword
                    ? translateUi("•••••• (mantida; ao trocar, a atual vai para o histórico)")
                    : undefined
                }
                onValue={(password) => update({ password })}
              />
              <button
                type="button"
                id="vault-edit-generate"
                onClick={() =>
                  useUiStore.getState().openDialog({
                    type: "passwordGen",
                    props: {
                      onUse: (value: string) => {
                        update({ password: value });
                        setPasswordShown(true);
                      },
                    },
                  })
                }
              >
                <WandSparkles size={14} /> {translateUi("Gerar")}
              </button>
            </div>
          </Field>
          <Field label={translateUi("Autenticador")}>
            {showKeyField ? (
              <>
                <div className="row">
                  <PasswordInput
                    revealable
                    shown={keyShown}
                    onShown={setKeyShown}
                    ref={keyInput}
                    id="vault-edit-totp"
                    className="wide mono"
                    autoComplete="off"
                    value={draft.totp ?? ""}
                    placeholder={translateUi("Chave (ex.: QZ7T M4VA RWXK 2N6C) ou link otpauth://")}
                    onValue={(totp) => update({ totp })}
                  />
                  <button
                    type="button"
                    id="vault-edit-qr"
                    title={translateUi("Ler o QR code de uma imagem (captura de tela)")}
                    onClick={() => void readQr()}
                  >
                    <QrCode size={14} /> {translateUi("QR")}
                  </button>
                </div>
                {/* One line, always there: the hint, then the code, never pushing Save down. */}
                {preview ? (
                  <span id="vault-edit-preview" className={preview.good ? "good" : "bad"}>
                    {preview.text}
                  </span>
                ) : (
                  <span className="hint">
                    {storedKey && !draft.totp
                      ? translateUi("Digite a chave nova para trocar.")
                      : "\u00a0"}
                  </span>
                )}
              </>
            ) : keyRemoval ? (
              <div className="row">
                <span className="hint">
                  {translateUi("O autenticador será removido ao salvar.")}
                </span>
                <button type="button" onClick={() => setKeyRemoval(false)}>
                  {translateUi("Desfazer")}
                </button>
              </div>
            ) : (
              <div className="row">
                <span className="chip">{translateUi("Configurado")}</span>
                <button
                  type="button"
                  id="vault-edit-totp-change"
                  onClick={() => setKeyEditing(true)}
                >
                  {translateUi("Trocar")}
                </button>
                <button
                  type="button"
                  id="vault-edit-totp-remove"
                  onClick={() => setKeyRemoval(true)}
                >
                  {translateUi("Remover")}
                </button>
              </div>
            )}
          </Field>
          <Field label={translateUi("Endereço")}>
            <input
              id="vault-edit-url"
              value={draft.url}
              placeholder="https://"
              onChange={(e) => update({ url: e.target.value })}
            />
          </Field>
        </>
      )}
      <Field label={login ? translateUi("Notas") : translateUi("Conteúdo")}>
        <textarea
          id="vault-edit-notes"
          rows={login ? 3 : 10}
          value={draft.notes ?? ""}
          disabled={draft.notesUnreadable}
          onChange={(e) => update({ notes: e.target.value })}
        />
        {draft.notesUnreadable && (
          <span className="hint">
            {translateUi("Não foi possível ler as notas guardadas: elas ficam como estão.")}
          </span>
        )}
      </Field>
      <Field label={translateUi("Pasta")}>
        <select
          id="vault-edit-folder"
          value={draft.folder}
          onChange={(e) => update({ folder: e.target.value })}
        >
          <option value="">{translateUi("(raiz)")}</option>
          {folderChoices.map((f) => (
            <option key={f} value={f}>
              {f}
            </option>
          ))}
        </select>
      </Field>
      <label className="check">
        <input
          type="checkbox"
          checked={draft.favorite}
          onChange={(e) => update({ favorite: e.target.checked })}
        />
        <span>{translateUi("Favorito")}</span>
      </label>
      <div className="row editor-buttons">
        <span className="spacer" />
        <button type="button" onClick={() => useVaultStore.getState().cancelEdit()}>
          {translateUi("Cancelar")}
        </button>
        <button type="submit" id="vault-edit-save" className="primary" disabled={saving}>
          {translateUi("Salvar")}
        </button>
      </div>
    </form>
  );
}
