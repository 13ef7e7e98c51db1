// The shells, WSL distributions and serial ports of this computer, asked for when the
// edited kind needs them. Shells and distributions are asked once per dialog, the ports each
// time the kind becomes serial (an adapter may have been plugged in).
import { useEffect, useState } from "react";
import type { Protocol } from "../connections/types";
import { type LocalShell, type SerialPortInfo, type WslDistro, serialPorts } from "../ipc/commands";
import { cachedLocalShells } from "../tabs/tabStore";
import { cachedWslList } from "../tree/localSection";
import type { LocalLists } from "./draft";

export function useLocalLists(kind: Protocol): LocalLists {
  const [shells, setShells] = useState<LocalShell[] | null>(null);
  const [distros, setDistros] = useState<WslDistro[] | null>(null);
  const [ports, setPorts] = useState<SerialPortInfo[] | null>(null);
  useEffect(() => {
    if (kind === "shell" && !shells) void cachedLocalShells().then(setShells);
    if (kind === "wsl" && !distros) void cachedWslList().then(setDistros);
  }, [kind, shells, distros]);
  const reloadPorts = () => void serialPorts().then(setPorts, () => setPorts([]));
  useEffect(() => {
    if (kind === "serial") reloadPorts();
  }, [kind]);
  return { shells, distros, ports, reloadPorts };
}
