// WSL: the distribution, user and start folder.
import { translateUi } from "../../i18n/translate";
import { type ProtocolSection, type SectionProps, textOrRemove, terminalTabs } from "../draft";
import { F, Text } from "../fields";

function WslGeneral({ draft }: SectionProps) {
  const w = draft.node.wsl;
  if (!w) return null;
  const { distros } = draft.lists;
  const def = distros?.find((d) => d.isDefault);
  const listed = distros?.some((d) => d.name === w.distro);
  return (
    <>
      <F
        label={translateUi("Distribuição")}
        hint={
          distros && distros.length === 0
            ? translateUi("Nenhuma distribuição encontrada. O WSL está instalado? (wsl --install)")
            : undefined
        }
      >
        <select
          value={w.distro}
          onChange={(e) => draft.patchPart("wsl", { distro: e.target.value })}
        >
          <option value="">{`${translateUi("Padrão do WSL")}${def ? ` (${def.name})` : ""}`}</option>
          {(distros ?? []).map((d) => (
            <option
              key={d.name}
              value={d.name}
            >{`${d.name}${d.version ? ` · WSL ${d.version}` : ""}`}</option>
          ))}
          {w.distro && !listed && (
            <option value={w.distro}>{`${w.distro} ${translateUi("(não encontrada)")}`}</option>
          )}
        </select>
      </F>
      <F
        label={translateUi("Usuário (opcional)")}
        hint={translateUi("Vazio = usuário padrão da distribuição.")}
      >
        <Text value={w.user} onChange={(v) => draft.patchPart("wsl", { user: textOrRemove(v) })} />
      </F>
      <F
        label={translateUi("Pasta inicial (opcional)")}
        hint={translateUi("Caminho Linux. Vazio = pasta do usuário.")}
      >
        <Text
          value={w.startDir}
          placeholder="~"
          onChange={(v) => draft.patchPart("wsl", { startDir: textOrRemove(v) })}
        />
      </F>
    </>
  );
}

export const wslSection: ProtocolSection = { General: WslGeneral, tabs: terminalTabs };
