// The kinds of connection and the fixed lists the editor offers. Labels are the Portuguese
// source texts; screens show them through translateUi.
import { type DbEngine, kDbEngineIds, kDbEngines } from "./dbEngines";
import { kConnectionKinds } from "./kinds";
import type { ConnectionNode, Protocol, TabKind, TunnelKind } from "./types";

export type { TabKind };

export interface ProtocolInfo {
  id: Protocol;
  label: string;
  icon: string;
  tabKind: TabKind;
  description: string;
}

/** The kinds in picker order, as the picker and the tree's search read them. */
export const protocolCatalogue: readonly ProtocolInfo[] = Object.entries(kConnectionKinds).map(
  ([id, k]) => ({
    id: id as Protocol,
    label: k.label,
    icon: k.icon,
    tabKind: k.tabKind,
    description: k.description,
  }),
);

export function isProtocol(v: unknown): v is Protocol {
  return typeof v === "string" && Object.hasOwn(kConnectionKinds, v);
}

const kFirst = protocolCatalogue[0] as ProtocolInfo;

/** The node's kind; an absent one is ssh. */
export function protocolOf(node: Pick<ConnectionNode, "protocol">): Protocol {
  return (node.protocol ?? "ssh") as Protocol;
}

/** The catalogue entry of a kind; the first entry for an unknown one. */
export function protocolInfo(kind: string): ProtocolInfo {
  return protocolCatalogue.find((p) => p.id === kind) ?? kFirst;
}

export const dbEngines: ReadonlyArray<{ id: DbEngine; label: string; port: number }> =
  kDbEngineIds.map((id) => ({ id, label: kDbEngines[id].label, port: kDbEngines[id].port }));

export function dbEngineInfo(engine: string) {
  return dbEngines.find((e) => e.id === engine) ?? (dbEngines[0] as (typeof dbEngines)[number]);
}

export const keyboardLayouts: ReadonlyArray<{ id: number; label: string }> = [
  { id: 66582, label: "Português (Brasil ABNT2)" },
  { id: 1046, label: "Português (Brasil ABNT)" },
  { id: 2070, label: "Português (Portugal)" },
  { id: 1033, label: "Inglês (EUA)" },
  { id: 132105, label: "Inglês (EUA internacional)" },
  { id: 2057, label: "Inglês (Reino Unido)" },
  { id: 1034, label: "Espanhol" },
  { id: 2058, label: "Espanhol (América Latina)" },
  { id: 1031, label: "Alemão" },
  { id: 1036, label: "Francês" },
  { id: 1040, label: "Italiano" },
];

export const tunnelKinds: ReadonlyArray<{
  id: TunnelKind;
  label: string;
  flag: string;
  short: string;
}> = [
  { id: "local", label: "Local (encaminhar porta local)", flag: "-L", short: "Local" },
  { id: "dynamic", label: "Dinâmico (proxy SOCKS5)", flag: "-D", short: "SOCKS5" },
  {
    id: "remote",
    label: "Remoto (porta do servidor → este computador)",
    flag: "-R",
    short: "Remoto",
  },
];
