// The general tab: the kind's own fields, then name, icon and notes.
import { useCallback, useMemo } from "react";
import { protocolInfo } from "../../connections/catalogue";
import { defaultNameHint } from "../../connections/summary";
import { translateUi } from "../../i18n/translate";
import { type IconChoice, IconPicker } from "../../tree/IconPicker";
import { type EditorTabProps, type SectionProps, textOrRemove } from "../draft";
import { HostPort } from "../draftFields";
import { F, Text } from "../fields";
import { protocolSection } from "../protocols";

export function GeneralTab({ draft }: EditorTabProps) {
  const section = protocolSection(draft.node.protocol ?? "ssh");
  const Section = section?.General;
  return (
    <>
      {section?.address && <HostPort draft={draft} part={section.address} />}
      {Section && <Section draft={draft} />}
      <CommonFields draft={draft} />
    </>
  );
}

function CommonFields({ draft }: SectionProps) {
  const { node, setPart } = draft;
  // The icon grid is large: it draws again only when the icon changes, not at each key.
  const icon = useMemo(
    () => ({ icon: node.icon, color: node.color, iconImage: node.iconImage }),
    [node.icon, node.color, node.iconImage],
  );
  const onIcon = useCallback(
    (v: IconChoice) => {
      setPart("icon", v.icon);
      setPart("color", v.color);
      setPart("iconImage", v.iconImage);
    },
    [setPart],
  );
  return (
    <>
      <F label={translateUi("Nome de exibição")} hint={translateUi(defaultNameHint(node))}>
        <Text id="connection-name" value={node.name} onChange={(v) => setPart("name", v)} />
      </F>
      <F label={translateUi("Ícone e cor")}>
        <IconPicker
          value={icon}
          fallback={protocolInfo(node.protocol ?? "ssh").icon}
          onChange={onIcon}
        />
      </F>
      <F label={translateUi("Notas")}>
        <textarea
          rows={2}
          value={node.notes ?? ""}
          onChange={(e) => setPart("notes", textOrRemove(e.target.value))}
        />
      </F>
    </>
  );
}
