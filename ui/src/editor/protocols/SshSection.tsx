// SSH and SFTP (one part): the user, and the jump host, keepalive and time limit.
import { translateUi } from "../../i18n/translate";
import type { ProtocolSection, SectionProps } from "../draft";
import { ConnectTimeout, JumpHost } from "../draftFields";
import { F, Num, Text } from "../fields";

function SshGeneral({ draft }: SectionProps) {
  return (
    <F label={translateUi("Usuário")}>
      <Text
        id="connection-user"
        value={draft.node.ssh?.username}
        onChange={(v) => draft.patchPart("ssh", { username: v })}
      />
    </F>
  );
}

function SshAdvanced({ draft }: SectionProps) {
  const { node } = draft;
  return (
    <>
      <JumpHost
        draft={draft}
        part="ssh"
        hint={translateUi(
          "Outra conexão SSH pela qual este servidor é alcançado, como o ProxyJump do OpenSSH. Vale para o terminal, os arquivos e os túneis.",
        )}
      />
      <F
        label={translateUi("Keepalive (segundos)")}
        hint={translateUi("0 desativa. Evita que firewalls derrubem sessões ociosas.")}
      >
        <Num
          min={0}
          value={node.ssh?.keepaliveSecs}
          onChange={(v) => draft.patchPart("ssh", { keepaliveSecs: Math.max(0, v) })}
        />
      </F>
      <ConnectTimeout draft={draft} part="ssh" />
    </>
  );
}

export const sshSection: ProtocolSection = {
  address: "ssh",
  General: SshGeneral,
  Advanced: SshAdvanced,
  tabs: () => ["general", "auth", "files", "commands", "tunnels", "terminal", "advanced"],
};

/** The same server's files only: no terminal, commands or tunnels. */
export const sftpSection: ProtocolSection = {
  ...sshSection,
  tabs: () => ["general", "auth", "files", "advanced"],
};
