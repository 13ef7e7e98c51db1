import { useEffect, useState } from "react";
import { type AppInfo, appInfo } from "./ipc/commands";
import { errorText } from "./ipc/invoke";
// The order of these imports is the order of the screens' style sheets.
import { Shell } from "./shell/Shell";
import { registerShellDialogs } from "./app/registerShellDialogs";
import { registerConnections, startConnectionListeners } from "./app/registerConnections";
import { VaultGate } from "./vault/VaultGate";
import { registerVault } from "./app/registerVault";
import { registerNotes } from "./app/registerNotes";
import { registerTerminal } from "./app/registerTerminal";
import { registerFiles } from "./app/registerFiles";
import { registerDesktop } from "./app/registerDesktop";
import { registerDb } from "./app/registerDb";
import { registerTools } from "./app/registerTools";
import { registerDisk } from "./app/registerDisk";
import { registerWeb } from "./app/registerWeb";
import { registerHealth } from "./app/registerHealth";
import { registerAi } from "./app/registerAi";

// The tab store's actions come first so the vault and notes views open as tabs.
registerShellDialogs();
registerConnections();
registerVault();
registerNotes();
registerTerminal();
registerFiles();
registerDesktop();
registerDb();
registerTools();
registerDisk();
registerWeb();
registerHealth();
registerAi();

export interface AppProps {
  onFirstRender?: () => void;
}

// The back end's version (or its error) as data on a hidden element, for end-to-end checks
// that the page loaded and the bridge answered, whatever screen is up.
function AppInfoProbe() {
  const [state, setState] = useState<{ info?: AppInfo; error?: string }>({});
  useEffect(() => {
    let live = true;
    appInfo().then(
      (info) => live && setState({ info }),
      (error: unknown) => live && setState({ error: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, []);
  return <div id="app-info" hidden data-version={state.info?.version} data-error={state.error} />;
}

/** The page: everything behind the vault gate. */
export function App({ onFirstRender }: AppProps) {
  // Open-connection requests are heard from the start, also behind the lock screen.
  useEffect(() => startConnectionListeners(), []);
  return (
    <>
      <AppInfoProbe />
      <VaultGate onFirstScreen={onFirstRender}>
        <Shell />
      </VaultGate>
    </>
  );
}
