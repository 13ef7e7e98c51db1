// Databases: the engine, then a file (SQLite) or server, database, user and password; the
// jump host, authentication database, TLS and time limit.
import { dbEngine } from "../../connections/dbEngines";
import { dbEngines } from "../../connections/catalogue";
import { switchDbEngine } from "../../connections/defaults";
import type { DbEngine } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { shell } from "../../ipc/shell";
import { type ProtocolSection, type SectionProps, textOrRemove, trueOrRemove } from "../draft";
import { ConnectionPassword, ConnectTimeout, HostPort, JumpHost } from "../draftFields";
import { F, Select, Text, Toggle } from "../fields";
import { pickOne } from "../pickOne";

function DbGeneral({ draft }: SectionProps) {
  const d = draft.node.db;
  if (!d) return null;
  const mongo = !dbEngine(d.engine).sql;
  return (
    <>
      <F label={translateUi("Tipo de banco")}>
        <Select
          id="connection-db-engine"
          value={d.engine}
          options={dbEngines.map((e) => [e.id, e.label] as const)}
          onChange={(e: DbEngine) => draft.setNode((n) => ({ ...n, db: switchDbEngine(n.db!, e) }))}
        />
      </F>
      {dbEngine(d.engine).file ? (
        <F
          label={translateUi("Arquivo do banco")}
          hint={translateUi(
            "Arquivo SQLite deste computador (.db, .sqlite, .sqlite3). Se não existir, é criado ao conectar.",
          )}
        >
          <div className="row">
            <Text
              id="connection-db-file"
              value={d.file}
              onChange={(v) => draft.patchPart("db", { file: v })}
            />
            <button
              type="button"
              onClick={() =>
                void pickOne(translateUi("Escolha o arquivo SQLite"), {
                  filters: [
                    { name: "SQLite", extensions: ["db", "sqlite", "sqlite3", "db3"] },
                    { name: translateUi("Todos os arquivos"), extensions: ["*"] },
                  ],
                }).then((p) => p && draft.patchPart("db", { file: p }))
              }
            >
              {translateUi("Escolher…")}
            </button>
            <button
              type="button"
              onClick={() =>
                void shell
                  .dialogSave({
                    title: translateUi("Novo arquivo SQLite"),
                    defaultPath: "banco.db",
                    filters: [{ name: "SQLite", extensions: ["db", "sqlite", "sqlite3"] }],
                  })
                  .then(
                    (p) => p && draft.patchPart("db", { file: p }),
                    () => undefined,
                  )
              }
            >
              {translateUi("Novo…")}
            </button>
          </div>
        </F>
      ) : (
        <>
          <HostPort draft={draft} part="db" />
          <F
            label={translateUi("Banco (opcional)")}
            hint={
              mongo
                ? translateUi('Banco em que a conexão abre. Em branco, usa o "test".')
                : translateUi("Banco em que a conexão abre. Em branco, usa o padrão do servidor.")
            }
          >
            <Text
              id="connection-db-database"
              value={d.database}
              onChange={(v) => draft.patchPart("db", { database: textOrRemove(v) })}
            />
          </F>
          <F label={mongo ? translateUi("Usuário (opcional)") : translateUi("Usuário")}>
            <Text
              id="connection-db-username"
              value={d.username}
              onChange={(v) => draft.patchPart("db", { username: v })}
            />
          </F>
          <ConnectionPassword
            draft={draft}
            label={translateUi("Senha")}
            hint={translateUi(
              "Fica no cofre criptografado. Deixe em branco para perguntar a cada conexão.",
            )}
          />
        </>
      )}
    </>
  );
}

function DbAdvanced({ draft }: SectionProps) {
  const d = draft.node.db;
  if (!d) return null;
  const mongo = !dbEngine(d.engine).sql;
  return (
    <>
      <JumpHost
        draft={draft}
        part="db"
        hint={translateUi(
          "Conexão SSH pela qual o banco é alcançado (ex.: banco numa rede interna, atrás de um servidor Linux). A consulta passa por dentro dela, sem abrir porta neste computador.",
        )}
      />
      {mongo && (
        <F
          label={translateUi("Banco da autenticação")}
          hint={translateUi('Onde o usuário foi criado. Em branco, usa "admin".')}
        >
          <Text
            id="connection-db-auth-source"
            value={d.authSource}
            placeholder="admin"
            onChange={(v) => draft.patchPart("db", { authSource: textOrRemove(v) })}
          />
        </F>
      )}
      <F
        label={translateUi("Criptografia (TLS)")}
        hint={
          mongo
            ? translateUi(
                'No MongoDB, "Preferir" fica sem criptografia; use "Exigir" para ligar o TLS.',
              )
            : undefined
        }
      >
        <Select
          id="connection-db-tls"
          value={d.tls}
          options={[
            ["prefer", translateUi("Preferir (usa se o servidor oferecer)")],
            ["require", translateUi("Exigir")],
            ["off", translateUi("Desligada")],
          ]}
          onChange={(v) => draft.patchPart("db", { tls: v })}
        />
      </F>
      {d.tls !== "off" && (
        <Toggle
          label={translateUi(
            "Aceitar o certificado do servidor sem validar (certificado autoassinado)",
          )}
          checked={d.trustCert === true}
          onChange={(v) => draft.patchPart("db", { trustCert: trueOrRemove(v) })}
        />
      )}
      <ConnectTimeout draft={draft} part="db" />
    </>
  );
}

export const dbSection: ProtocolSection = {
  General: DbGeneral,
  Advanced: DbAdvanced,
  // A database file has no server settings.
  tabs: (node) =>
    dbEngine(node.db?.engine ?? "").file
      ? ["general", "commands"]
      : ["general", "commands", "advanced"],
};
