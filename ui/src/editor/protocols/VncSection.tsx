// VNC: password or none, sharing and view-only; the jump host.
import { translateUi } from "../../i18n/translate";
import { type ProtocolSection, type SectionProps, trueOrRemove } from "../draft";
import { ConnectionPassword, JumpHost } from "../draftFields";
import { Toggle } from "../fields";

function VncGeneral({ draft }: SectionProps) {
  const v = draft.node.vnc;
  if (!v) return null;
  return (
    <>
      <ConnectionPassword
        draft={draft}
        disabled={v.noPassword === true}
        label={translateUi("Senha")}
        hint={translateUi(
          "Senha do VNC (no VNC clássico, até 8 caracteres). Em branco, pergunta a cada conexão.",
        )}
      />
      <Toggle
        label={translateUi("Servidor sem senha")}
        checked={v.noPassword === true}
        onChange={(x) => draft.patchPart("vnc", { noPassword: trueOrRemove(x) })}
      />
      <Toggle
        label={translateUi("Compartilhar a sessão (não desconecta outros clientes já conectados)")}
        checked={v.shared}
        onChange={(x) => draft.patchPart("vnc", { shared: x })}
      />
      <Toggle
        label={translateUi("Só ver (teclado e mouse não vão para o servidor)")}
        checked={v.viewOnly === true}
        onChange={(x) => draft.patchPart("vnc", { viewOnly: trueOrRemove(x) })}
      />
    </>
  );
}

function VncAdvanced({ draft }: SectionProps) {
  return (
    <JumpHost
      draft={draft}
      part="vnc"
      hint={translateUi(
        "Conexão SSH pela qual o servidor VNC é alcançado. O VNC passa por dentro dela (criptografado até o jump host), sem abrir porta neste computador.",
      )}
    />
  );
}

export const vncSection: ProtocolSection = {
  tabs: () => ["general", "advanced"],
  address: "vnc",
  General: VncGeneral,
  Advanced: VncAdvanced,
};
