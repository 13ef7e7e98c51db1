// The second line of a tunnel's row: its kind, what it forwards and via which connection. A
// dynamic tunnel's summary already ends in "(SOCKS5)", so its kind is not said twice.
import { tunnelKinds } from "../connections/catalogue";
import { tunnelSummary } from "../connections/tunnels";
import type { Tunnel } from "../connections/types";
import { translateUi } from "../i18n/translate";

export function tunnelRowLine(t: Tunnel, connectionName: string): string {
  const via = translateUi("via {conexao}", { conexao: connectionName });
  if (t.kind === "dynamic") return `${tunnelSummary(t)} · ${via}`;
  const kind = tunnelKinds.find((k) => k.id === t.kind)?.short ?? t.kind;
  return `${translateUi(kind)} · ${tunnelSummary(t)} · ${via}`;
}
