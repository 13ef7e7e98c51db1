// The shells, WSL distributions and serial ports of this computer, asked for when the
// edited kind needs them. Shells and distributions are asked once per dialog, the ports each
// time the kind becomes serial (an adapter may have been plugged in).
import { useEffect, useState } from "react";
import { kConnectionKinds } from "../connections/kinds";
import type { Protocol } from "../connections/types";
import { type LocalShell, type SerialPortInfo, type WslDistro, serialPorts } from "../ipc/commands";
import { cachedLocalShells } from "../tabs/tabStore";
import { cachedWslList } from "../tree/localSection";
import type { LocalLists } from "./draft";

export function useLocalLists(kind: Protocol): LocalLists {
  const wanted = kConnectionKinds[kind]?.localList;
  const [shells, setShells] = useState<LocalShell[] | null>(null);
  const [distros, setDistros] = useState<WslDistro[] | null>(null);
  const [ports, setPorts] = useState<SerialPortInfo[] | null>(null);
  useEffect(() => {
    if (wanted === "shells" && !shells) void cachedLocalShells().then(setShells);
    if (wanted === "distros" && !distros) void cachedWslList().then(setDistros);
  }, [wanted, shells, distros]);
  const reloadPorts = () => void serialPorts().then(setPorts, () => setPorts([]));
  useEffect(() => {
    if (wanted === "ports") reloadPorts();
  }, [wanted]);
  return { shells, distros, ports, reloadPorts };
}
