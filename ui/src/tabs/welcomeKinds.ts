// The start screen's second line: the kinds this build opens beyond the product line's own
// list (which stays as it is), each named only when its tab is there. A new kind of tab
// beyond that list gets its entry here.
import type { TabKind } from "../connections/types";
import { translateUi } from "../i18n/translate";

const kAlso: ReadonlyArray<{ kind: TabKind; label: string }> = [
  { kind: "vnc", label: "VNC" },
  { kind: "db", label: "bancos de dados (SQL e MongoDB)" },
  { kind: "terminal", label: "telnet, portas seriais e terminais locais" },
];

/** "Também: …." with the kinds `shown` has a tab for; null when none. */
export function alsoWorksLine(shown: (kind: string) => boolean): string | null {
  const names = kAlso.filter((k) => shown(k.kind)).map((k) => translateUi(k.label));
  if (names.length === 0) return null;
  return translateUi("Também: {lista}.", { lista: names.join(", ") });
}
