// The advanced tab: the kind's own settings (jump host, time limits and the like).
import type { EditorTabProps } from "../draft";
import { protocolSection } from "../protocols";

export function AdvancedTab({ draft }: EditorTabProps) {
  const Section = protocolSection(draft.node.protocol ?? "ssh")?.Advanced;
  return Section ? <Section draft={draft} /> : null;
}
