// The terminal tabs in the shell: their content, their tab-menu entries and the View menu's
// command panel and snapshot.
import "../terminal/terminal.css";
import { translateUi } from "../i18n/translate";
import { hasBridge } from "../ipc/invoke";
import { provideShellAction } from "../shell/actions";
import { registerTabContent, registerTabMenu } from "../shell/tabContent";
import { useTabStore } from "../tabs/tabStore";
import { TerminalPane } from "../terminal/TerminalPane";
import {
  canRecord,
  canSaveOutput,
  canSnapshot,
  probeFileCommands,
  terminalTools,
} from "../terminal/tools";
import { activeTerminalView, findTerminalView } from "../terminal/view";
import { toggleCommandPanel } from "../terminal/commandPanel";
import { tabConnection } from "../tabs/store/view";

let registered = false;

export function registerTerminal(): void {
  if (registered) return;
  registered = true;
  registerTabContent("terminal", TerminalPane);
  registerTabMenu("terminal", (tabId) => {
    const view = findTerminalView(tabId);
    if (!view) return [];
    const tools = terminalTools(view);
    return [
      { label: translateUi("Copiar toda a saída"), action: () => void tools.copyAll() },
      {
        label: translateUi("Salvar saída em arquivo…"),
        disabled: !canSaveOutput(),
        action: () => void tools.saveOutput(),
      },
      tools.recording
        ? {
            label: translateUi("Parar a gravação da sessão"),
            action: () => void tools.toggleRecording(),
          }
        : {
            label: translateUi("Gravar sessão em arquivo…"),
            disabled: !canRecord(),
            action: () => void tools.toggleRecording(),
          },
      {
        label: translateUi("Snapshot (imagem PNG)…"),
        shortcut: "Ctrl+Shift+S",
        disabled: !canSnapshot(),
        action: () => void tools.snapshot(),
      },
    ];
  });
  provideShellAction("toggleCommandPanel", () => {
    const s = useTabStore.getState();
    const tab = s.tabs.find((t) => t.id === s.activeId);
    toggleCommandPanel(tab ? tabConnection(tab) : undefined);
  });

  // "Snapshot do terminal ativo…" is offered while the active tab is a terminal.
  let withdraw: (() => void) | null = null;
  const syncSnapshot = () => {
    const s = useTabStore.getState();
    const want = canSnapshot() && s.tabs.some((t) => t.id === s.activeId && t.kind === "terminal");
    if (want && !withdraw) {
      withdraw = provideShellAction("terminalSnapshot", () => {
        const view = activeTerminalView();
        if (view) void terminalTools(view).snapshot();
      });
    } else if (!want && withdraw) {
      withdraw();
      withdraw = null;
    }
  };
  useTabStore.subscribe(syncSnapshot);
  if (hasBridge()) void probeFileCommands().then(syncSnapshot);
}
