// The top bar with its menus, the activity bar and the status bar.
import {
  Bot,
  Columns2,
  FolderTree,
  HardDrive,
  KeyRound,
  Lock,
  Network,
  NotebookPen,
  Settings as SettingsIcon,
  Waypoints,
} from "lucide-react";
import { type ReactNode, useEffect, useReducer } from "react";
import { translateUi } from "../i18n/translate";
import { useLanguageStore } from "../i18n/languageStore";
import { type MenuItem, useUiStore } from "./uiStore";
import { unavailableUnless } from "./unavailable";
import { useVaultStatusStore } from "../vault/vaultStatusStore";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { checkForUpdates } from "../update/checkForUpdates";
import { type ShellActionName, onShellActionsChanged, shellAction } from "./actions";
import { bugReportLink, kFrontEndVersion, openLink } from "./InfoDialogs";
import { kMakerSite } from "./maker";
import { toggleFullscreen } from "./fullscreen";
import { useShellSlots } from "./slots";
import { tabContent } from "./tabContent";

const kPaneLayouts = ["1", "2h", "2v", "3", "4"];

function useActionsVersion() {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onShellActionsChanged(bump), []);
}

/** A menu entry for an action another screen provides; disabled while nobody does. */
function actionItem(label: string, name: ShellActionName, ...args: unknown[]): MenuItem {
  const action = shellAction(name);
  return {
    label,
    ...unavailableUnless(!!action),
    action: () => void action?.(...(args as never[])),
  };
}

export function lockVault() {
  void useVaultStatusStore
    .getState()
    .lock()
    .catch(() => undefined);
}

function promptTool(kind: "ping" | "mtr") {
  const ui = useUiStore.getState();
  const texts =
    kind === "ping"
      ? { title: translateUi("Ping"), message: translateUi("Host ou IP para o ping contínuo") }
      : {
          title: translateUi("Rota (MTR)"),
          message: translateUi("Host ou IP: mostra cada salto até ele, com perda e tempos"),
        };
  void ui.prompt(texts).then((answer) => {
    const host = answer?.value.trim();
    if (host) void shellAction("openToolTab")?.(kind, host);
  });
}

function menus(): Array<{ label: string; items?: MenuItem[]; onClick?: () => void }> {
  const ui = useUiStore.getState();
  const projects = useWorkspaceStore.getState().workspace?.projects ?? [];
  const firstProject = projects[0];
  return [
    {
      label: translateUi("Sessão"),
      items: [
        {
          label: translateUi("Nova conexão…"),
          action: () =>
            firstProject
              ? ui.openDialog({ type: "connection", props: { projectId: firstProject.id } })
              : ui.openDialog({ type: "project" }),
        },
        { label: translateUi("Novo projeto"), action: () => ui.openDialog({ type: "project" }) },
        {
          label: translateUi("Comandos e consultas compartilhados"),
          disabled: projects.length === 0,
          submenu: projects.map((p) => ({
            label: p.name,
            action: () =>
              ui.openDialog({ type: "project", props: { projectId: p.id, tab: "commands" } }),
          })),
        },
        actionItem(translateUi("Grupos de abas"), "tabGroupMenu"),
        actionItem(translateUi("Fechar todas as abas"), "closeAllTabs"),
      ],
    },
    {
      label: translateUi("Túneis"),
      items: [
        actionItem(translateUi("Gerenciador de túneis"), "openTunnelsTab"),
        {
          label: translateUi("Novo túnel"),
          disabled: projects.length === 0,
          action: () => ui.openDialog({ type: "tunnel", props: { projectId: firstProject?.id } }),
        },
      ],
    },
    {
      label: translateUi("Ferramentas"),
      items: [
        {
          label: translateUi("Ping…"),
          ...unavailableUnless(!!shellAction("openToolTab") && !!tabContent("ping")),
          action: () => promptTool("ping"),
        },
        {
          label: translateUi("Rota (MTR)…"),
          ...unavailableUnless(!!shellAction("openToolTab") && !!tabContent("mtr")),
          action: () => promptTool("mtr"),
        },
        actionItem(translateUi("Testar portas…"), "openPortCheck"),
        actionItem(translateUi("Varredura de rede…"), "openNetworkScan"),
        { separator: true },
        actionItem(translateUi("Editor de texto (arquivo novo)"), "openEditor"),
        actionItem(translateUi("Abrir arquivo no editor…"), "openFileInEditor"),
        actionItem(translateUi("Comparar arquivos…"), "openCompare"),
        actionItem(translateUi("Uso do disco…"), "openDiskUsage"),
        { separator: true },
        {
          label: translateUi("Gerador de senha…"),
          action: () => ui.openDialog({ type: "passwordGen" }),
        },
        actionItem(translateUi("Cofre de senhas"), "openVaultTab"),
      ],
    },
    {
      label: translateUi("Projeto"),
      items: [
        {
          label: translateUi("Importar projeto…"),
          action: () => ui.openDialog({ type: "import" }),
        },
        {
          label: translateUi("Exportar projetos…"),
          disabled: projects.length === 0,
          action: () => ui.openDialog({ type: "export" }),
        },
      ],
    },
    {
      label: translateUi("Configurações"),
      onClick: () => ui.openDialog({ type: "settings", props: { tab: "general" } }),
    },
    {
      label: translateUi("Exibir"),
      items: [
        {
          label: translateUi("Tela cheia"),
          shortcut: "F11",
          action: () => void toggleFullscreen(),
        },
        ...kPaneLayouts.map((layout) =>
          actionItem(translateUi("Dividir: {layout}", { layout }), "setPaneLayout", layout),
        ),
        actionItem(translateUi("MultiExec (digitar em todos os terminais)"), "toggleMultiExec"),
        {
          ...actionItem(translateUi("Painel de comandos"), "toggleCommandPanel"),
          shortcut: "Ctrl+Shift+K",
        },
        {
          ...actionItem(translateUi("Snapshot do terminal ativo…"), "terminalSnapshot"),
          shortcut: "Ctrl+Shift+S",
        },
      ],
    },
    {
      label: translateUi("Ajuda"),
      items: [
        { label: translateUi("Sobre o Pallwyn"), action: () => ui.openDialog({ type: "about" }) },
        {
          label: translateUi("Novidades desta versão"),
          action: () =>
            ui.openDialog({ type: "whatsnew", props: { from: null, to: kFrontEndVersion } }),
        },
        { label: translateUi("Procurar atualizações…"), action: () => void checkForUpdates(true) },
        { label: kMakerSite, action: () => void openLink(kMakerSite) },
        {
          label: translateUi("Reportar um bug…"),
          action: () => void openLink(bugReportLink(kFrontEndVersion, navigator.userAgent)),
        },
      ],
    },
  ];
}

export function TopBar() {
  useLanguageStore((s) => s.lang);
  useWorkspaceStore((s) => s.workspace?.projects);
  useActionsVersion();
  const openMenu = useUiStore((s) => s.openMenu);
  return (
    <header className="top-bar">
      <span className="brand">
        <Network size={18} aria-hidden="true" />
        Pallwyn
      </span>
      <nav className="top-menus">
        {menus().map((m) => (
          <button
            key={m.label}
            type="button"
            className="menu-button"
            data-menu={m.label}
            onClick={(e) => {
              if (m.onClick) return m.onClick();
              const r = e.currentTarget.getBoundingClientRect();
              openMenu(r.left, r.bottom, m.items ?? []);
            }}
          >
            {m.label}
          </button>
        ))}
      </nav>
      <span className="spacer" />
      <button
        id="lock-button"
        type="button"
        className="menu-button"
        title={translateUi("Bloquear cofre")}
        onClick={lockVault}
      >
        <Lock size={14} /> {translateUi("Bloquear")}
      </button>
    </header>
  );
}

function ActivityButton(props: {
  title: string;
  icon: ReactNode;
  active?: boolean;
  dim?: boolean;
  dot?: boolean;
  disabled?: boolean;
  onClick(): void;
  id?: string;
}) {
  return (
    <button
      id={props.id}
      type="button"
      className={`activity${props.active ? " active" : ""}${props.dim ? " dim" : ""}`}
      title={props.title}
      aria-label={props.title}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.icon}
      {props.dot && <span className="dot" />}
    </button>
  );
}

export function ActivityBar() {
  useLanguageStore((s) => s.lang);
  useActionsVersion();
  const view = useUiStore((s) => s.view);
  const toggleView = useUiStore((s) => s.toggleView);
  const toggleAi = useUiStore((s) => s.toggleAi);
  const aiOpen = useUiStore((s) => s.aiOpen);
  const openDialog = useUiStore((s) => s.openDialog);
  const overdue = useShellSlots((s) => s.overdueReminders);
  const aiEnabled = useWorkspaceStore((s) => s.workspace?.settings.ai.enabled === true);
  const run = (name: ShellActionName) => () => void shellAction(name)?.();
  return (
    <aside className="activity-bar">
      <ActivityButton
        title={translateUi("Conexões")}
        icon={<FolderTree size={20} />}
        active={view === "connections"}
        onClick={() => toggleView("connections")}
      />
      <ActivityButton
        title={translateUi("Arquivos (SFTP) da sessão ativa")}
        icon={<HardDrive size={20} />}
        active={view === "files"}
        onClick={() => toggleView("files")}
      />
      <ActivityButton
        title={translateUi("Gerenciador de túneis")}
        icon={<Waypoints size={20} />}
        disabled={!shellAction("openTunnelsTab")}
        onClick={run("openTunnelsTab")}
      />
      <ActivityButton
        title={translateUi("Grupos de abas")}
        icon={<Columns2 size={20} />}
        active={view === "groups"}
        onClick={() => toggleView("groups")}
      />
      <ActivityButton
        title={translateUi("Cofre de senhas")}
        icon={<KeyRound size={20} />}
        disabled={!shellAction("openVaultTab")}
        onClick={run("openVaultTab")}
      />
      <ActivityButton
        title={
          overdue > 0
            ? translateUi("Notas e quadros ({n} lembrete(s) vencido(s))", { n: overdue })
            : translateUi("Notas e quadros")
        }
        icon={<NotebookPen size={20} />}
        dot={overdue > 0}
        disabled={!shellAction("openNotesTab")}
        onClick={run("openNotesTab")}
      />
      <span className="spacer" />
      <ActivityButton
        title={translateUi("Assistente de IA")}
        icon={<Bot size={20} />}
        active={aiOpen}
        dim={!aiEnabled}
        onClick={() => toggleAi()}
      />
      <ActivityButton
        id="activity-settings"
        title={translateUi("Configurações")}
        icon={<SettingsIcon size={20} />}
        onClick={() => openDialog({ type: "settings", props: { tab: "general" } })}
      />
    </aside>
  );
}

export function StatusBar() {
  useLanguageStore((s) => s.lang);
  const sessions = useShellSlots((s) => s.sessions);
  const tunnels = useShellSlots((s) => s.tunnels);
  const openDialog = useUiStore((s) => s.openDialog);
  return (
    <footer className="status-bar">
      <span id="status-vault">{translateUi("Cofre desbloqueado")}</span>
      <span>{translateUi("{n} sessão(ões)", { n: sessions })}</span>
      <button type="button" className="link" onClick={() => void shellAction("openTunnelsTab")?.()}>
        {translateUi("{n} túnel(is) ativo(s)", { n: tunnels })}
      </button>
      <span className="spacer" />
      <button type="button" className="link" onClick={() => openDialog({ type: "about" })}>
        Pallwyn {kFrontEndVersion}
      </button>
    </footer>
  );
}
