import { Network } from "lucide-react";
import { useEffect, useState } from "react";
import { type AppInfo, appInfo } from "./ipc/commands";
import { errorText } from "./ipc/invoke";
import { translateUi } from "./i18n/translate";
import { useLanguageStore } from "./stores/languageStore";

export interface AppProps {
  onFirstRender?: () => void;
}

type InfoState =
  { kind: "loading" } | { kind: "ready"; info: AppInfo } | { kind: "failed"; error: string };

export function App({ onFirstRender }: AppProps) {
  useLanguageStore((s) => s.lang); // texts follow the interface language
  const [state, setState] = useState<InfoState>({ kind: "loading" });

  useEffect(() => {
    onFirstRender?.();
  }, [onFirstRender]);

  useEffect(() => {
    let live = true;
    appInfo().then(
      (info) => live && setState({ kind: "ready", info }),
      (error: unknown) => live && setState({ kind: "failed", error: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="start">
      <Network className="start-icon" size={48} aria-hidden="true" />
      <h1>Pallwyn</h1>
      <div
        id="app-info"
        data-version={state.kind === "ready" ? state.info.version : undefined}
        data-error={state.kind === "failed" ? state.error : undefined}
      >
        {state.kind === "loading" && translateUi("Carregando…")}
        {state.kind === "ready" && translateUi("Versão {versao}", { versao: state.info.version })}
        {state.kind === "failed" && state.error}
      </div>
    </main>
  );
}
