// FTP and FTPS: security, user, password and passive mode; the time limit.
import { translateUi } from "../../i18n/translate";
import type { ProtocolSection, SectionProps } from "../draft";
import { ConnectionPassword, ConnectTimeout } from "../draftFields";
import { F, Select, Text, Toggle } from "../fields";

function FtpGeneral({ draft }: SectionProps) {
  const f = draft.node.ftp;
  if (!f) return null;
  return (
    <>
      <F label={translateUi("Segurança")}>
        <Select
          value={f.security}
          options={[
            ["none", translateUi("FTP comum (sem criptografia)")],
            ["explicit", translateUi("FTPS explícito (AUTH TLS)")],
            ["implicit", translateUi("FTPS implícito (porta 990)")],
          ]}
          onChange={(v) => {
            let port = f.port;
            if (v === "implicit" && port === 21) port = 990;
            else if (v !== "implicit" && port === 990) port = 21;
            draft.patchPart("ftp", { security: v, port });
          }}
        />
      </F>
      <F
        label={translateUi("Usuário")}
        hint={translateUi("Deixe em branco para entrar como anônimo.")}
      >
        <Text value={f.username} onChange={(v) => draft.patchPart("ftp", { username: v })} />
      </F>
      <ConnectionPassword
        draft={draft}
        disabled={f.username.trim() === ""}
        label={translateUi("Senha")}
        hint={translateUi("Deixe em branco para perguntar a cada conexão.")}
      />
      <Toggle
        label={translateUi(
          "Modo passivo (recomendado; desmarque só se o servidor exigir modo ativo)",
        )}
        checked={f.passive}
        onChange={(v) => draft.patchPart("ftp", { passive: v })}
      />
    </>
  );
}

export const ftpSection: ProtocolSection = {
  tabs: () => ["general", "files", "advanced"],
  address: "ftp",
  General: FtpGeneral,
  Advanced: ({ draft }) => <ConnectTimeout draft={draft} part="ftp" />,
};
