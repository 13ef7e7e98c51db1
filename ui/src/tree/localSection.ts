// The lists of this computer's shells and WSL distributions, loaded once per run.
import { type LocalShell, type WslDistro, wslList } from "../ipc/commands";
import { cachedLocalShells, forgetLocalShells } from "../tabs/tabStore";

let wsl: Promise<WslDistro[]> | null = null;
export const cachedWslList = () => (wsl ??= wslList().catch(() => []));
export function reloadLocalLists(): Promise<[LocalShell[], WslDistro[]]> {
  wsl = null;
  forgetLocalShells();
  return Promise.all([cachedLocalShells(), cachedWslList()]);
}
