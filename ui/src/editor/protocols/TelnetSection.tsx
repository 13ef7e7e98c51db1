// Telnet: the warning about clear text; the time limit.
import { translateUi } from "../../i18n/translate";
import { type ProtocolSection, terminalTabs } from "../draft";
import { ConnectTimeout } from "../draftFields";

function TelnetGeneral() {
  return (
    <p className="warning">
      {translateUi(
        "O Telnet não tem criptografia: o que for digitado, inclusive usuário e senha, passa pela rede em texto aberto. Use só em redes internas, com equipamentos que não aceitam SSH. O login é feito no próprio terminal.",
      )}
    </p>
  );
}

export const telnetSection: ProtocolSection = {
  tabs: () => [...terminalTabs(), "advanced"],
  address: "telnet",
  General: TelnetGeneral,
  Advanced: ({ draft }) => <ConnectTimeout draft={draft} part="telnet" />,
};
