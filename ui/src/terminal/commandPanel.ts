// The command buttons of a terminal: the connection's own commands and the project's shared
// ones that apply to it; a click pastes the command (and presses Enter when it runs).
import type { ConnectionCommand, ConnectionNode, TreeNode } from "../connections/types";
import { translateUi } from "../i18n/translate";
import { toast, ui } from "../shell/uiStore";
import { useTabStore } from "../tabs/tabStore";
import { commandApplies, findNode } from "../workspace/tree";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { textBytes } from "./input";
import { usePaneUi } from "./paneStore";
import { paneSettings } from "./settings";
import type { TerminalView } from "./view";

export interface PanelCommand extends ConnectionCommand {
  shared: boolean;
}

/** The project that holds the connection. */
export function projectOf(connectionId: string) {
  const ws = useWorkspaceStore.getState().workspace;
  return ws?.projects.find((p) => findNode(p.nodes as TreeNode[], connectionId) !== undefined);
}

/**
 * The panel button and Ctrl+Shift+K: a connection without commands is told how to add one
 * (the panel would stay empty), else the panel opens or closes.
 */
export function toggleCommandPanel(node: ConnectionNode | undefined): void {
  if (commandsFor(node).length === 0) {
    toast(
      "info",
      translateUi(
        'Esta conexão não tem comandos. Adicione-os na aba "Comandos" da conexão, ou como comandos compartilhados do projeto.',
      ),
    );
    return;
  }
  usePaneUi.getState().toggleCommands();
}

export function commandsFor(node: ConnectionNode | undefined): PanelCommand[] {
  if (!node) return [];
  const own = (node.commands ?? [])
    .filter((c) => (c.kind ?? "command") === "command" && c.command)
    .map((c) => ({ ...c, shared: false }));
  const project = projectOf(node.id);
  const shared = ((project?.commands ?? []) as ConnectionCommand[])
    .filter(
      (c) =>
        c &&
        (c.kind ?? "command") === "command" &&
        c.command &&
        commandApplies(c, project?.nodes as TreeNode[], node),
    )
    .map((c) => ({ ...c, shared: true }));
  return [...own, ...shared];
}

/** The names of the terminals a command would reach (MultiExec targets). */
function targetNames(tabId: string): string[] {
  const s = useTabStore.getState();
  const ids = new Set(s.inputTargets(tabId));
  return s.tabs.filter((t) => t.sessionId && ids.has(t.sessionId)).map((t) => t.title);
}

export async function runPanelCommand(view: TerminalView, cmd: ConnectionCommand): Promise<void> {
  if (cmd.run && paneSettings().commands.confirmRun !== false) {
    const names = targetNames(view.tabId);
    const ok = await ui().confirm({
      title: translateUi("Executar comando?"),
      message:
        names.length > 1
          ? translateUi("Executar em {n} terminais ({nomes})?", {
              n: names.length,
              nomes: names.join(", "),
            })
          : translateUi("Executar este comando no terminal?"),
      detail: cmd.command,
      confirmLabel: translateUi("Executar"),
    });
    if (!ok) return;
  }
  view.term.paste(cmd.command);
  if (cmd.run) view.session.input(textBytes("\r"));
  view.focus();
}
