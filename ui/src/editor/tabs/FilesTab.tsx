// The files tab: where the file browser and the upload and download windows open.
import { translateUi } from "../../i18n/translate";
import type { EditorTabProps } from "../draft";
import { F, Text } from "../fields";
import { pickOne } from "../pickOne";

export function FilesTab({ draft }: EditorTabProps) {
  const { node, setPart } = draft;
  return (
    <>
      <F
        label={translateUi("Pasta do servidor (opcional)")}
        hint={translateUi(
          "Onde o navegador de arquivos abre ao conectar. Aceita ~/ . Vazio = pasta do usuário; se a pasta não existir, abre a do usuário.",
        )}
      >
        <Text
          value={node.files?.remoteDir}
          placeholder="~/www"
          onChange={(v) => setPart("files", { ...node.files, remoteDir: v })}
        />
      </F>
      <F
        label={translateUi("Pasta deste computador (opcional)")}
        hint={translateUi("Onde as janelas de enviar e baixar arquivos abrem.")}
      >
        <div className="row">
          <Text
            value={node.files?.localDir}
            placeholder="~/Downloads"
            onChange={(v) => setPart("files", { ...node.files, localDir: v })}
          />
          <button
            type="button"
            onClick={() =>
              void pickOne(translateUi("Pasta local para enviar e baixar"), {
                directory: true,
              }).then((p) => p && setPart("files", { ...node.files, localDir: p }))
            }
          >
            {translateUi("Procurar")}
          </button>
        </div>
      </F>
    </>
  );
}
