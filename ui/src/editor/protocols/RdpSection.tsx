// RDP: user, domain and password; jump host, security, keyboard, sound and shared folders.
import { Trash2 } from "lucide-react";
import { keyboardLayouts } from "../../connections/catalogue";
import type { RdpDrive } from "../../connections/types";
import { translateUi } from "../../i18n/translate";
import { type ProtocolSection, type SectionProps, textOrRemove } from "../draft";
import { ConnectionPassword, JumpHost } from "../draftFields";
import { driveName } from "./driveName";
import { F, Select, Text, Toggle } from "../fields";
import { pickOne } from "../pickOne";

function RdpGeneral({ draft }: SectionProps) {
  const r = draft.node.rdp;
  if (!r) return null;
  return (
    <>
      <div className="row">
        <F label={translateUi("Usuário")} grow>
          <Text
            value={r.username}
            placeholder={translateUi("ex.: administrador")}
            onChange={(v) => draft.patchPart("rdp", { username: v })}
          />
        </F>
        <F label={translateUi("Domínio (opcional)")} grow>
          <Text
            value={r.domain}
            onChange={(v) => draft.patchPart("rdp", { domain: textOrRemove(v) })}
          />
        </F>
      </div>
      <ConnectionPassword
        draft={draft}
        disabled={r.username.trim() === ""}
        label={translateUi("Senha")}
        hint={translateUi("Deixe em branco para perguntar a cada conexão.")}
      />
    </>
  );
}

function RdpAdvanced({ draft }: SectionProps) {
  const r = draft.node.rdp;
  if (!r) return null;
  return (
    <>
      <JumpHost
        draft={draft}
        part="rdp"
        hint={translateUi(
          "Conexão SSH pela qual o servidor RDP é alcançado (ex.: Windows numa rede interna, atrás de um servidor Linux). O RDP passa por dentro dela, sem abrir porta neste computador.",
        )}
      />
      <F
        label={translateUi("Segurança")}
        hint={translateUi(
          "Automático usa NLA ou TLS e, se o servidor só aceitar a segurança antiga (RDP), usa ela — como o mstsc.",
        )}
      >
        <Select
          value={r.security}
          options={[
            ["auto", translateUi("Automático")],
            ["nla", translateUi("Somente NLA (CredSSP)")],
            ["tls", translateUi("Somente TLS (tela de login)")],
            ["rdp", translateUi("Somente RDP antigo (RC4, sem TLS)")],
          ]}
          onChange={(v) => draft.patchPart("rdp", { security: v })}
        />
      </F>
      <F
        label={translateUi("Layout do teclado")}
        hint={translateUi("Automático usa o layout deste computador.")}
      >
        <Select
          value={r.keyboardLayout ?? 0}
          options={[
            [0, translateUi("Automático")],
            ...keyboardLayouts.map((k) => [k.id, translateUi(k.label)] as const),
          ]}
          onChange={(v) => draft.patchPart("rdp", { keyboardLayout: v === 0 ? undefined : v })}
        />
      </F>
      <Toggle
        label={translateUi(
          "Tocar o som do computador remoto aqui (Windows 8 / Server 2012 ou mais novo)",
        )}
        checked={r.sound !== false}
        onChange={(v) => draft.patchPart("rdp", { sound: v ? undefined : false })}
      />
      <SharedFolders
        drives={r.drives ?? []}
        onChange={(d) => draft.patchPart("rdp", { drives: d.length > 0 ? d : undefined })}
      />
    </>
  );
}

function SharedFolders({
  drives,
  onChange,
}: {
  drives: RdpDrive[];
  onChange(d: RdpDrive[]): void;
}) {
  return (
    <F
      label={translateUi("Pastas compartilhadas com o servidor")}
      hint={translateUi(
        "Aparecem no servidor como \\\\tsclient\\NOME (e em Este Computador). Somente leitura por padrão.",
      )}
    >
      {drives.map((d, i) => (
        <div key={i} className="row">
          <input
            type="text"
            style={{ width: 90 }}
            maxLength={7}
            title={translateUi("Nome no servidor")}
            value={d.name}
            onChange={(e) =>
              onChange(
                drives.map((x, j) => (j === i ? { ...x, name: driveName(e.target.value) } : x)),
              )
            }
          />
          <span className="grow mono">{d.path}</span>
          <Toggle
            label={translateUi("Somente leitura")}
            checked={d.readOnly === true}
            onChange={(v) =>
              onChange(
                drives.map((x, j) =>
                  j === i ? (v ? { ...x, readOnly: true } : { name: x.name, path: x.path }) : x,
                ),
              )
            }
          />
          <button
            type="button"
            className="icon-button"
            title={translateUi("Remover")}
            aria-label={translateUi("Remover")}
            onClick={() => onChange(drives.filter((_, j) => j !== i))}
          >
            <Trash2 size={14} />
          </button>
        </div>
      ))}
      <button
        type="button"
        onClick={() =>
          void pickOne(translateUi("Pasta para compartilhar com o servidor"), {
            directory: true,
          }).then((p) => {
            if (!p) return;
            const last = p.split(/[/\\]/).filter(Boolean).pop() ?? "";
            onChange([...drives, { name: driveName(last) || "PASTA", path: p, readOnly: true }]);
          })
        }
      >
        {translateUi("Adicionar pasta…")}
      </button>
    </F>
  );
}

export const rdpSection: ProtocolSection = {
  tabs: () => ["general", "advanced"],
  address: "rdp",
  General: RdpGeneral,
  Advanced: RdpAdvanced,
};
